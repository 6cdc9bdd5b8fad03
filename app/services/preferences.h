#pragma once

#include <QSettings>
#include <QString>

// The device's key-value preferences store.
class Preferences
{
public:
    static QSettings& store();
    // Switches to an INI file (tests use a temporary one).
    static void useFile(const QString& path);
    // Writes pending changes through; fails with StateError when the store cannot be written.
    static void flush();
};
