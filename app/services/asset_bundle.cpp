/*
 * Reads asset files below one root folder held in a function-local static. Both loaders go through
 * path(), so setRoot() has to run first; until then keys resolve against the working directory.
 */
#include "services/asset_bundle.h"

#include "services/errors.h"

#include <QDir>
#include <QFile>

namespace {
QString& rootFolder()
{
    static QString folder;
    return folder;
}
} // namespace

void AssetBundle::setRoot(const QString& folder)
{
    rootFolder() = folder;
}

QString AssetBundle::root()
{
    return rootFolder();
}

QString AssetBundle::path(const QString& key)
{
    return QDir(rootFolder()).filePath(key);
}

QByteArray AssetBundle::load(const QString& key)
{
    QFile file(path(key));
    if (!file.open(QIODevice::ReadOnly))
        throw FileNotFoundError(QStringLiteral("Asset not found: %1").arg(key));
    return file.readAll();
}

QString AssetBundle::loadString(const QString& key)
{
    // Bytes that are not valid UTF-8 become replacement characters, not an error.
    return QString::fromUtf8(load(key));
}
