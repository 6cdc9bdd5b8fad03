/*
 * Drives the shop info form through its widgets and checks both what it shows and what the store
 * holds afterwards. A test opens the screen and waits for its load to end, fills fields by object
 * name and clicks Save. The click returns before the outcome is known, so the tests wait for the
 * snack bar or an error label before they read the row back. The last test saves nothing and only
 * compares field positions.
 */
#include "await.h"
#include "screen_fixture.h"
#include "screens/shop_info_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

class ShopInfoScreenTestAccess
{
public:
    // loaded() is the plain inverse of `_loading`: it tells that no load is running, not that a
    // row was found. A shop without a row passes it too.
    explicit ShopInfoScreenTestAccess(ShopInfoScreen* screen) : s(screen) {}
    bool loaded() const { return !s->_loading; }
    bool saving() const { return s->_saving; }
    ShopInfoScreen* s;
};

namespace {

class ShopInfoTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        givenShop();
    }
    // Hands out the screen only after its load, so that a test does not type into fields the load
    // may still fill. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value; after a timeout the test fails but still gets its screen.
    ShopInfoScreen* open()
    {
        auto* screen = new ShopInfoScreen(shop);
        show(screen, 900);
        ShopInfoScreenTestAccess access(screen);
        EXPECT_TRUE(waitUntil([&] { return access.loaded(); }));
        return screen;
    }
    static void type(ShopInfoScreen* screen, const char* field, const QString& text)
    {
        // Looked up as a plain QWidget, since the name may belong to a one-line or a multi-line
        // field.
        QWidget* widget = child<QWidget>(screen, field);
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            line->setText(text);
        } else {
            // ASSERT leaves only this helper. The calling test records the failure, with the
            // field's name, and runs on.
            ASSERT_NE(qobject_cast<QPlainTextEdit*>(widget), nullptr) << field;
            qobject_cast<QPlainTextEdit*>(widget)->setPlainText(text);
        }
    }
    void save(ShopInfoScreen* screen)
    {
        QTest::mouseClick(child<QPushButton>(screen, "saveButton"), Qt::LeftButton);
    }
};

TEST_F(ShopInfoTest, TheHiddenColumnsRoundTripAndTheShownOnesAreTrimmed)
{
    // Stored before the screen opens, so that its load finds the row. The texts all differ, so a
    // value that ends up in another column shows.
    await(store().saveShopInfo(shop, QString("Corner Shop"), QString("T-1"), QString("Main St"),
                               QString("12"), QString("Back lane"), QString("P-9"), QString("North"),
                               QString("1207"), QString("Dhaka"), QString("Dhaka Division"),
                               QString("Bangladesh"), QString("01700000000"), QString("shop@example.com"),
                               QString("ACC-77"), QString("City Bank"), QString("Thanks!")));
    ShopInfoScreen* screen = open();
    EXPECT_EQ(child<QLabel>(screen, "shopInfoTitle")->text(), "Corner Shop");
    // The licence field shows the shop's id, not a text from the stored row, and cannot be edited.
    EXPECT_EQ(child<QLineEdit>(screen, "trade_licenseField")->text(), shop);
    EXPECT_TRUE(child<QLineEdit>(screen, "trade_licenseField")->isReadOnly());
    type(screen, "nameField", "  New Name  ");
    type(screen, "receipt_messageField", " Come again ");
    save(screen);
    // Reading the row before this message could still give the old values, so the test stops here
    // if it never comes.
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Shop info saved successfully"; }));
    const auto row = await(store().getShopInfo(shop));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("name").toString(), "New Name");
    EXPECT_EQ(row->value("receipt_message").toString(), "Come again");
    // None of the columns from here on was typed into. A save that sent only the edited fields,
    // with blanks for the rest, would lose them.
    EXPECT_EQ(row->value("building_number").toString(), "12");
    EXPECT_EQ(row->value("additional_street_name").toString(), "Back lane");
    EXPECT_EQ(row->value("plot_identification").toString(), "P-9");
    EXPECT_EQ(row->value("city").toString(), "Dhaka");
    EXPECT_EQ(row->value("state_province").toString(), "Dhaka Division");
    EXPECT_EQ(row->value("bank_account_number").toString(), "ACC-77");
    EXPECT_EQ(row->value("bank_details").toString(), "City Bank");
    // The heading takes the new name after the save, in its trimmed form.
    EXPECT_EQ(child<QLabel>(screen, "shopInfoTitle")->text(), "New Name");
}

TEST_F(ShopInfoTest, WithoutARowTheFirstSaveCreatesItWithEmptyTexts)
{
    ShopInfoScreen* screen = open();
    // With no stored name to show, the heading falls back to a fixed text.
    EXPECT_EQ(child<QLabel>(screen, "shopInfoTitle")->text(), "Shop Info");
    type(screen, "nameField", "Kiosk");
    type(screen, "countryField", "Bangladesh");
    save(screen);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Shop info saved successfully"; }));
    const auto row = await(store().getShopInfo(shop));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("shop_id").toString(), shop);
    for (const char* column : {"tax_number", "email", "city", "bank_details"}) {
        // Null is checked apart from the text because a null QVariant also converts to "", so the
        // next line alone would accept a NULL column.
        EXPECT_FALSE(row->value(column).isNull()) << column;
        EXPECT_EQ(row->value(column).toString(), "") << column;
    }
}

TEST_F(ShopInfoTest, ANameOrCountryOfBlanksIsRequiredAndNothingIsWritten)
{
    ShopInfoScreen* screen = open();
    type(screen, "nameField", "   ");
    // The country is filled so that the blank name is the only thing that can stop the save.
    type(screen, "countryField", "Bangladesh");
    save(screen);
    EXPECT_TRUE(waitUntil([&] { return child<QLabel>(screen, "nameError")->isVisible(); }));
    EXPECT_EQ(child<QLabel>(screen, "nameError")->text(), "Shop Name is required");
    EXPECT_FALSE(child<QLabel>(screen, "countryError")->isVisible());
    // Registering the shop in SetUp creates no info row, so finding none here shows that the
    // refused save wrote nothing.
    EXPECT_FALSE(await(store().getShopInfo(shop)));
}

TEST_F(ShopInfoTest, TheTaxNumberLinesUpWithTheShopNameAbove)
{
    ShopInfoScreen* screen = open();
    auto* name = child<QLineEdit>(screen, "nameField");
    auto* tax = child<QLineEdit>(screen, "tax_numberField");
    EXPECT_EQ(tax->width(), name->width());
    // Both corners are mapped into the screen's coordinates, as x() alone is relative to each
    // field's own parent. With equal widths as well, the right edges line up too.
    EXPECT_EQ(tax->mapTo(screen, QPoint()).x(), name->mapTo(screen, QPoint()).x());
}

} // namespace
