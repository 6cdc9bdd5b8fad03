#pragma once

#include <QString>

class Page;

// The page a successful sign-in replaces the login screen with: the selling screen of the shop,
// for the signed-in user.
Page* createSalesPage(const QString& shopId, const QString& username);
