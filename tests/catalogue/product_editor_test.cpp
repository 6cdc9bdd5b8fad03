/*
 * Drives the product dialog through its widgets against the test store and compares what the user
 * sees with what reaches the tables. A test calls open(), which parks the running dialog's task in
 * a member, then types into the fields and either lets saveAndWait() collect the answer or clicks
 * Save itself when the dialog is expected to stay open. Moving the task out uses it up, so a
 * dialog's answer can be collected once per open(). Stock is checked twice, as the product's
 * column and as rows of pos_stock_moves, because a save has to keep the two in step.
 */
#include "catalogue_fixture.h"

#include "services/app_paths.h"
#include "services/sync_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace {

class ProductEditorTest : public CatalogueTest
{
protected:
    // Opens the editor over a shown page and waits until its stock right has arrived.
    AddProductDialogTestAccess open(std::optional<QVariantMap> product = std::nullopt,
                                    QList<QVariantMap> categories = {})
    {
        // A test may have shown a page of its own already; a plain one is added just when there is
        // none, since the dialog needs a page to open over.
        if (!root()->currentPage())
            show(new Page);
        // The task ends with the dialog, long after this function has returned, so it is kept in
        // the fixture where saveAndWait() can still collect its result.
        answer = std::make_unique<QCoro::Task<std::optional<bool>>>(
            AddProductDialog::ask(root()->currentPage(), shop, categories, product));
        AddProductDialogTestAccess dialog(waitForDialog<AddProductDialog>());
        // The right's answer has arrived once a store call queued after it returns.
        await(store().hasPermission(shop, QStringLiteral("manager"), QStringLiteral("add_stock")));
        // Runs what the answer left in the event queue, so that the enabled state of the stock
        // field is settled before a test reads it.
        QCoreApplication::processEvents();
        return dialog;
    }
    // Presses Save and waits until the dialog has answered (or shows a refusal).
    std::optional<bool> saveAndWait(const AddProductDialogTestAccess& dialog)
    {
        QTest::mouseClick(dialog.save(), Qt::LeftButton);
        // Moving the task out leaves the member spent; a second call needs another open() first.
        return await(std::move(*answer));
    }
    // Leaves barcode and buying price as they are, so a test that cares about those types them
    // separately.
    static void fill(const AddProductDialogTestAccess& dialog, const QString& name, const QString& price,
                     const QString& stock)
    {
        AddProductDialogTestAccess::type(dialog.name(), name);
        AddProductDialogTestAccess::type(dialog.price(), price);
        AddProductDialogTestAccess::type(dialog.stock(), stock);
    }
    // Sorting by id gives the moves in the order they were written, which lets a test take the
    // newest one with last().
    static QList<QVariantMap> moves(qint64 productId)
    {
        auto job = [productId](Connection& db) {
            return db.query(QStringLiteral("SELECT delta, reason FROM pos_stock_moves WHERE product_id = ? "
                                           "ORDER BY id"),
                            {productId});
        };
        return await(store().run(job));
    }
    // The picture is twice as wide as high and larger than the stored size, so a test can tell
    // both that it was shrunk and that its proportions were kept. The check is an EXPECT because a
    // fatal ASSERT cannot be used in a function that returns a value.
    static QString picture(const QString& name, const char* format)
    {
        QImage image(640, 320, QImage::Format_ARGB32);
        image.fill(QColor(200, 40, 40, 255));
        const QString path = QDir(AppPaths::documentsFolder()).filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    std::unique_ptr<QCoro::Task<std::optional<bool>>> answer;
};

// A save writes the difference to the stock the dialog opened with, not the typed total. Opened at
// 10 and typed as 15, the move is +5; the sale has meanwhile left 8, so the stock ends at 13.
// Storing 15 outright would put the two sold pieces back on the shelf.
TEST_F(ProductEditorTest, AnEditKeepsTheSalesMadeWhileItWasOpen)
{
    const qint64 id = givenProduct({.name = "Tea", .price = 2.5, .stock = 10, .buyingPrice = 1});
    auto dialog = open(productRow(id));
    EXPECT_EQ(dialog.title(), "Update Product");
    EXPECT_EQ(dialog.stock()->text(), "10");
    EXPECT_EQ(dialog.price()->text(), "2.5");
    // A whole price is prefilled with one decimal, so 1 reads as 1.0.
    EXPECT_EQ(dialog.buyingPrice()->text(), "1.0");
    givenSale(id, 2);
    AddProductDialogTestAccess::type(dialog.stock(), "15");
    // Comparing the optional with true fails both for an empty answer, meaning the dialog was
    // dismissed, and for a stored false.
    EXPECT_EQ(saveAndWait(dialog), true);
    EXPECT_EQ(productRow(id).value("stock").toLongLong(), 13);
    const QList<QVariantMap> written = moves(id);
    // Fatal on a wrong size, because last() on an empty list is not allowed.
    ASSERT_EQ(written.size(), 3); // initial, sale, adjustment
    EXPECT_EQ(written.last().value("delta").toLongLong(), 5);
    EXPECT_EQ(written.last().value("reason").toString(), "adjust");
}

TEST_F(ProductEditorTest, WithoutTheStockRightANewProductStartsAtZeroWithoutAMove)
{
    // The right is withdrawn before open(), since the dialog asks for it while opening.
    setRight("manager", "add_stock", false);
    signInAs("manager");
    auto dialog = open();
    EXPECT_FALSE(dialog.canEditStock());
    EXPECT_EQ(dialog.stock()->text(), "0");
    EXPECT_FALSE(dialog.stock()->isEnabled());
    fill(dialog, "Biscuits", "3", "0");
    EXPECT_EQ(saveAndWait(dialog), true);
    EXPECT_EQ(count("pos_products"), 1);
    EXPECT_EQ(scalar("SELECT stock FROM pos_products").toLongLong(), 0);
    // No move is written for a start at zero, so the moves still add up to the stock.
    EXPECT_EQ(count("pos_stock_moves"), 0);
}

TEST_F(ProductEditorTest, WithoutTheStockRightAnEditWritesNoMoveAfterASale)
{
    const qint64 id = givenProduct({.name = "Tea", .price = 2.5, .stock = 10, .buyingPrice = 1});
    setRight("manager", "add_stock", false);
    signInAs("manager");
    auto dialog = open(productRow(id));
    EXPECT_EQ(dialog.stock()->text(), "10");
    EXPECT_FALSE(dialog.stock()->isEnabled());
    // The locked field goes on showing 10 after this sale. The save must read that as no change
    // rather than as a new total: the stock stays at 10 - 2 = 8 and no third move appears.
    givenSale(id, 2);
    AddProductDialogTestAccess::type(dialog.name(), "Green tea");
    EXPECT_EQ(saveAndWait(dialog), true);
    EXPECT_EQ(productRow(id).value("name").toString(), "Green tea");
    EXPECT_EQ(productRow(id).value("stock").toLongLong(), 8);
    EXPECT_EQ(moves(id).size(), 2); // initial and sale only
}

TEST_F(ProductEditorTest, AStoredBarcodeTurnsTheNewProductIntoItsEditor)
{
    const qint64 id = givenProduct({.name = "Tea", .stock = 4, .barcode = "4001"});
    auto dialog = open();
    EXPECT_EQ(dialog.title(), "New Product");
    AddProductDialogTestAccess::type(dialog.barcode(), "4001");
    // The barcode is looked up asynchronously; the product id is set once the stored product has
    // been found and loaded into the fields.
    waitFor([&] { return dialog.productId().has_value(); });
    EXPECT_EQ(dialog.productId(), id);
    EXPECT_EQ(dialog.title(), "Update Product");
    EXPECT_EQ(dialog.name()->text(), "Tea");
    EXPECT_EQ(dialog.stock()->text(), "4");
    EXPECT_EQ(dialog.save()->text(), "Update");
    AddProductDialogTestAccess::type(dialog.name(), "Black tea");
    EXPECT_EQ(saveAndWait(dialog), true);
    // Still one row: the save updated the product that was found instead of inserting a second one
    // with the same barcode.
    EXPECT_EQ(count("pos_products"), 1);
    EXPECT_EQ(productRow(id).value("name").toString(), "Black tea");
    EXPECT_EQ(productRow(id).value("barcode").toString(), "4001");
}

TEST_F(ProductEditorTest, WhatIsNoPriceIsRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* buying;
        const char* selling;
        bool buyingRefused;
        bool sellingRefused;
    };
    // The words nan and inf are accepted by common number parsers, and 1e400 is beyond the range
    // of a double, so a successful parse alone would not be enough to refuse them. An empty
    // selling price is refused too, while an empty buying price counts as zero in the next test.
    const Case cases[] = {
        {"1", "12,5", false, true}, {"1", "-2", false, true},    {"1", "nan", false, true},
        {"1", "inf", false, true},  {"1", "1e400", false, true}, {"1", "", false, true},
        {"-1", "3", true, false},   {"nan", "3", true, false},   {"1e400", "3", true, false},
    };
    // One dialog serves all the cases, so messages must also disappear again: after the empty
    // selling price is refused, the case "-1" / "3" expects that message gone and one under the
    // buying price instead.
    auto dialog = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.buying) + " / " + c.selling);
        fill(dialog, "Jam", c.selling, "1");
        AddProductDialogTestAccess::type(dialog.buyingPrice(), c.buying);
        QTest::mouseClick(dialog.save(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.errorOf(dialog.price()), c.sellingRefused ? "Enter valid price" : "");
        EXPECT_EQ(dialog.errorOf(dialog.buyingPrice()), c.buyingRefused ? "Enter valid price" : "");
        EXPECT_TRUE(dialog.d->isVisible());
    }
    EXPECT_EQ(count("pos_products"), 0);
}

TEST_F(ProductEditorTest, TheOtherFieldsAreCheckedAndAnEmptyBuyingPriceIsZero)
{
    auto dialog = open();
    // One press reports both faults together: a name of blanks counts as missing, and an empty
    // stock is not taken as zero.
    fill(dialog, "  ", "3", "");
    QTest::mouseClick(dialog.save(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.errorOf(dialog.name()), "Enter name");
    EXPECT_EQ(dialog.errorOf(dialog.stock()), "Enter valid quantity");
    EXPECT_EQ(count("pos_products"), 0);
    // Blanks around name and price are dropped, a negative stock is accepted, and a barcode of
    // blanks is stored as NULL rather than as text.
    fill(dialog, " Jam ", " 3.5 ", "-2");
    AddProductDialogTestAccess::type(dialog.barcode(), "  ");
    EXPECT_EQ(saveAndWait(dialog), true);
    // value(0) gives an empty map when nothing was stored, so the checks below fail instead of
    // reading past the end of the list.
    const QVariantMap row = await(store().getProducts(shop)).value(0);
    EXPECT_EQ(row.value("name").toString(), "Jam");
    EXPECT_DOUBLE_EQ(row.value("buying_price").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(row.value("price").toDouble(), 3.5);
    EXPECT_TRUE(row.value("barcode").isNull());
    EXPECT_EQ(row.value("stock").toLongLong(), -2);
}

TEST_F(ProductEditorTest, APressOfSaveWhileSavingWritesOnce)
{
    auto dialog = open();
    fill(dialog, "Jam", "3", "5");
    QTest::mouseClick(dialog.save(), Qt::LeftButton);
    // The first save is still waiting for the store here, so this click and the Return key below
    // arrive in the middle of it and must be ignored.
    QTest::mouseClick(dialog.save(), Qt::LeftButton);
    QTest::keyClick(dialog.stock(), Qt::Key_Return);
    EXPECT_EQ(await(std::move(*answer)), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(count("pos_products"), 1);
    // The single move is the starting stock of 5; a repeated save would show up here as well as in
    // the products.
    EXPECT_EQ(count("pos_stock_moves"), 1);
}

TEST_F(ProductEditorTest, APictureIsShrunkIntoThePictureFolder)
{
    FakeFileSelector files;
    // The answer is set before the click, because the dialog asks for a file as soon as its
    // picture box is pressed.
    files.answer = picture("big.png", "PNG");
    auto dialog = open();
    QTest::mouseClick(dialog.pictureBox(), Qt::LeftButton);
    waitFor([&] { return dialog.imagePath().has_value(); });
    EXPECT_EQ(files.methods, QStringList{"openFile"});
    EXPECT_EQ(files.lastArgs.value("title").toString(), "Select Product Image");
    EXPECT_TRUE(files.lastArgs.value("extensions").toStringList().contains("png"));
    const QFileInfo stored(*dialog.imagePath());
    EXPECT_EQ(stored.absolutePath(), QFileInfo(AppPaths::pictureFolder()).absoluteFilePath());
    EXPECT_TRUE(stored.fileName().startsWith("prod_"));
    EXPECT_TRUE(stored.fileName().endsWith(".jpg"));
    // Naming the format makes the read fail for a file that merely carries the .jpg ending. The
    // longer side is brought to 300, a factor of 300 / 640, which turns the height of 320 into
    // 150.
    const QImage written(stored.absoluteFilePath(), "JPG");
    EXPECT_EQ(written.size(), QSize(300, 150));
    fill(dialog, "Jam", "3", "5");
    EXPECT_EQ(saveAndWait(dialog), true);
    EXPECT_EQ(scalar("SELECT image_path FROM pos_products").toString(), stored.absoluteFilePath());
}

TEST_F(ProductEditorTest, APictureThatCannotBeReadKeepsThePreviousOne)
{
    FakeFileSelector files;
    const QString before = picture("before.png", "PNG");
    const qint64 id = givenProduct({.name = "Tea", .image = before});
    QFile broken(QDir(AppPaths::documentsFolder()).filePath("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture at all");
    // Closing flushes the text to disk before the dialog tries to read it as a picture.
    broken.close();
    files.answer = broken.fileName();
    auto dialog = open(productRow(id));
    QTest::mouseClick(dialog.pictureBox(), Qt::LeftButton);
    waitFor([&] { return !dialog.noticeText().isEmpty(); });
    EXPECT_EQ(dialog.noticeText(), "This picture could not be read. Please choose another one.");
    EXPECT_EQ(dialog.imagePath(), before);
    // A file that is gone is a failure of its own.
    files.answer = QDir(AppPaths::documentsFolder()).filePath("gone.png");
    QTest::mouseClick(dialog.pictureBox(), Qt::LeftButton);
    // The notice of the first failure may still be showing, so the wait is for the new text;
    // waiting for any text could end at once.
    waitFor([&] { return dialog.noticeText().startsWith("Failed to select image: "); });
    EXPECT_EQ(dialog.imagePath(), before);
    // Cancelling the file dialog changes nothing.
    files.answer.reset();
    QTest::mouseClick(dialog.pictureBox(), Qt::LeftButton);
    // A cancelled choice changes nothing visible, so the third recorded call is the sign that the
    // dialog has asked.
    waitFor([&] { return files.methods.size() == 3; });
    EXPECT_EQ(dialog.imagePath(), before);
}

TEST_F(ProductEditorTest, AStockRefusalOfTheStoreKeepsTheDialogOpen)
{
    const qint64 id = givenProduct({.name = "Tea", .price = 2.5, .stock = 10, .buyingPrice = 1});
    signInAs("manager");
    auto dialog = open(productRow(id));
    // Makes sure the dialog opened with the right; otherwise the refusal below could not be put
    // down to the store's own check.
    ASSERT_TRUE(dialog.canEditStock());
    // The right is withdrawn while the dialog is open.
    setRight("manager", "add_stock", false);
    AddProductDialogTestAccess::type(dialog.stock(), "12");
    QTest::mouseClick(dialog.save(), Qt::LeftButton);
    waitFor([&] { return !dialog.noticeText().isEmpty(); });
    EXPECT_EQ(
        dialog.noticeText(),
        "You do not have permission for this action. (Add / change stock (purchase, product edit, import))");
    // After the refusal the user can try again: Save is free, the typed 12 is kept, and the stored
    // 10 is untouched.
    EXPECT_TRUE(dialog.save()->isEnabled());
    EXPECT_EQ(dialog.stock()->text(), "12");
    EXPECT_EQ(productRow(id).value("stock").toLongLong(), 10);
}

} // namespace
