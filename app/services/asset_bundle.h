#pragma once

#include <QByteArray>
#include <QString>

// The application's asset bundle: a folder the engine names at start; keys are paths inside it.
class AssetBundle
{
public:
    static void setRoot(const QString& folder);
    static QString root();
    // Full path of an asset; keys come from code constants only.
    static QString path(const QString& key);
    // Fails with FileNotFoundError when the asset does not exist.
    static QByteArray load(const QString& key);
    static QString loadString(const QString& key);
};
