/*
 * Runs imports whose single product row names a picture, then checks the path stored on the
 * product and the files in the pictures folder. Source images are made in a folder of their own,
 * go through a real workbook and the import, and are compared with their copies byte by byte. The
 * cases are a plain copy, a missing source, refused sources, a name already taken and a source
 * that already lies in the pictures folder.
 */
#include "services/app_paths.h"
#include "services/excel_service.h"
#include "workbook_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

class PicturesTest : public WorkbookTest
{
protected:
    // The solid colour decides the file's bytes, so two calls with one name and different colours
    // give different pictures of the same name.
    QString picture(const QString& name, const QColor& colour = Qt::red)
    {
        QDir().mkpath(path(QStringLiteral("camera")));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = path(QStringLiteral("camera/") + name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }
    static QByteArray bytesOf(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static QString inPictures(const QString& name) { return QDir(AppPaths::pictureFolder()).filePath(name); }

    // Imports one new product "Tea" that names `picture`.
    QString importWithPicture(const QString& picturePath, const QString& barcode = QString())
    {
        // The picture path is the eighth text and lands in column H. An empty barcode leaves its
        // cell out, which makes a product without one.
        writeWorkbook(path(QStringLiteral("in.xlsx")),
                      {.rows = {headerRow(), row(2, {barcode, "Tea", "1", "2", "0", "", "", picturePath})}});
        return importFrom(path(QStringLiteral("in.xlsx")));
    }
    // Returns the reason the import gave for stopping. The error passes through importFrom up to
    // here, and its row must be 2, the only row below the header. An import that goes through
    // fails the test and gives an empty text.
    QString refusal(const QString& picturePath)
    {
        try {
            importWithPicture(picturePath);
        } catch (const ImportStoppedError& stopped) {
            EXPECT_EQ(stopped.row, 2);
            return stopped.reason;
        }
        ADD_FAILURE() << "the picture was taken: " << picturePath.toStdString();
        return {};
    }
};

TEST_F(PicturesTest, APictureIsCopiedIntoThePicturesFolderUnderItsOwnName)
{
    const QString source = picture(QStringLiteral("tea.png"));
    importWithPicture(source);
    const QString copy = inPictures(QStringLiteral("tea.png"));
    EXPECT_EQ(productNamed(QStringLiteral("Tea")).value("image_path").toString(), copy);
    EXPECT_EQ(bytesOf(copy), bytesOf(source));
}

TEST_F(PicturesTest, AMissingPictureGivesANewProductNoneAndKeepsAStoredOne)
{
    // Nothing was ever created at this path. The import still goes through and the product simply
    // has no picture.
    importWithPicture(path(QStringLiteral("elsewhere/tea.png")));
    EXPECT_TRUE(productNamed(QStringLiteral("Tea")).value("image_path").isNull());

    const qint64 cola = givenProduct({.name = QStringLiteral("Cola"),
                                      .stock = 0,
                                      .barcode = QStringLiteral("C-1"),
                                      .image = QStringLiteral("/kept/cola.png")});
    // The row repeats the stored product's barcode and name, so it updates Cola instead of adding
    // a product, and its missing picture must not clear the stored path.
    writeWorkbook(
        path(QStringLiteral("update.xlsx")),
        {.rows = {headerRow(), row(2, {"C-1", "Cola", "1", "2", "0", "", "", "/nowhere/cola.png"})}});
    importFrom(path(QStringLiteral("update.xlsx")));
    EXPECT_EQ(productRow(cola).value("image_path").toString(), QStringLiteral("/kept/cola.png"));
}

TEST_F(PicturesTest, WhatIsNoRegularFileOrTooLargeOrNoImageStopsTheImport)
{
    // One byte over the cap, and no image either. The reason expected below is the size, so the
    // size has to be checked before the content is.
    QFile huge(path(QStringLiteral("huge.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(ExcelService::pictureCap + 1)); // sparse
    huge.close();
    QFile text(path(QStringLiteral("fake.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();

    // Reading /dev/zero would never reach an end, so it has to be refused by its kind before it is
    // read. The second source is the test's own folder.
    const struct
    {
        QString source;
        QString reason;
    } cases[] = {
        {QStringLiteral("/dev/zero"), QStringLiteral("The picture is not a regular file: /dev/zero")},
        {path(QString()), QStringLiteral("The picture is not a regular file: ") + path(QString())},
        {huge.fileName(), QStringLiteral("The picture is larger than 10 MB: ") + huge.fileName()},
        {text.fileName(), QStringLiteral("The picture is not an image that can be read: ") + text.fileName()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.source), c.reason);
    // After all four refusals neither a product nor a file may be left behind.
    EXPECT_TRUE(products().isEmpty());
    EXPECT_TRUE(QDir(AppPaths::pictureFolder()).isEmpty());
}

TEST_F(PicturesTest, ADifferentPictureOfTheSameNameThereIsNeverOverwritten)
{
    // A blue tea.png takes the name first; the green one imported below has the same name but
    // other bytes.
    const QString theirs = inPictures(QStringLiteral("tea.png"));
    QFile::copy(picture(QStringLiteral("tea.png"), Qt::blue), theirs);
    const QByteArray before = bytesOf(theirs);
    QDir(path(QStringLiteral("camera"))).removeRecursively();

    const QString mine = picture(QStringLiteral("tea.png"), Qt::green);
    importWithPicture(mine);
    EXPECT_EQ(bytesOf(theirs), before);
    // Since tea.png is taken by a different picture, the copy gets the suffix _1, and the product
    // must store that path instead of the name it asked for.
    const QString copy = inPictures(QStringLiteral("tea_1.png"));
    EXPECT_EQ(bytesOf(copy), bytesOf(mine));
    EXPECT_EQ(productNamed(QStringLiteral("Tea")).value("image_path").toString(), copy);

    // The same picture again finds its copy and makes no third file.
    execute(QStringLiteral("DELETE FROM pos_products"));
    // With the product deleted this is an import of a new product again, so the stored path can
    // only come from this run.
    importWithPicture(mine);
    EXPECT_EQ(productNamed(QStringLiteral("Tea")).value("image_path").toString(), copy);
    // The two files are tea.png and tea_1.png; a second copy of the green picture would make
    // three.
    EXPECT_EQ(QDir(AppPaths::pictureFolder()).entryList(QDir::Files).size(), 2);
}

TEST_F(PicturesTest, APictureAlreadyInThePicturesFolderStaysWhereItIs)
{
    const QString inside = inPictures(QStringLiteral("prod_1.png"));
    QFile::copy(picture(QStringLiteral("prod_1.png")), inside);
    importWithPicture(inside);
    // The product stores the given path itself. A copy would show as a second file in the count
    // below.
    EXPECT_EQ(productNamed(QStringLiteral("Tea")).value("image_path").toString(), inside);
    EXPECT_EQ(QDir(AppPaths::pictureFolder()).entryList(QDir::Files).size(), 1);
}

} // namespace
