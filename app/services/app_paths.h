#pragma once

#include <QString>

// Folders of the device: the databases folder (application support) and the documents folder that
// holds the product pictures. Set once at start; tests point them at temporary folders.
class AppPaths
{
public:
    static QString databasesFolder();
    static void setDatabasesFolder(const QString& folder);
    static QString documentsFolder();
    static void setDocumentsFolder(const QString& folder);
    // "product_images" inside the documents folder, created on first use.
    static QString pictureFolder();
};
