#pragma once

#include <QString>

// Who is signed in: empty texts while nobody is. Lives for the process, never stored.
class SessionService
{
public:
    static inline QString currentShopId;
    static inline QString currentUsername;
    static inline QString currentRole;

    static void clear()
    {
        currentShopId.clear();
        currentUsername.clear();
        currentRole.clear();
    }
};
