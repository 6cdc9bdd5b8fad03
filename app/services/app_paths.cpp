/*
 * Keeps two folder paths in function-local statics. A path that is still empty is filled from the
 * platform's standard location when it is read, so a setter called earlier wins; the picture
 * folder is derived from the documents folder on each call.
 */
#include "services/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString& databases()
{
    static QString folder;
    return folder;
}
QString& documents()
{
    static QString folder;
    return folder;
}
} // namespace

QString AppPaths::databasesFolder()
{
    if (databases().isEmpty())
        databases() = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return databases();
}

void AppPaths::setDatabasesFolder(const QString& folder)
{
    // Storing an empty folder brings the platform default back at the next read.
    databases() = folder;
}

QString AppPaths::documentsFolder()
{
    if (documents().isEmpty())
        documents() = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents();
}

void AppPaths::setDocumentsFolder(const QString& folder)
{
    documents() = folder;
}

QString AppPaths::pictureFolder()
{
    const QString folder = QDir(documentsFolder()).filePath(QStringLiteral("product_images"));
    QDir().mkpath(folder);
    return folder;
}
