/*
 * Fills in the dialog that creates a customer and checks two results against each other: the
 * answer its task gives and the rows in pos_customers. The task returned by ask() stays unfinished
 * while the dialog is open, so a test first saves or cancels and then awaits it. A saved customer
 * comes back as a map, anything else as an empty optional. Widgets are found by object name, so
 * renaming one in the dialog breaks these tests.
 */
#include "checkout_fixture.h"
#include "screens/add_customer_dialog.h"
#include "widgets/busy_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class AddCustomerDialogTest : public CheckoutTest
{
protected:
    // The task is handed out through the parameter because the return value is the dialog. The
    // caller keeps it alive while the dialog is open, and checks the dialog for null before using
    // it.
    AddCustomerDialog* open(QCoro::Task<std::optional<QVariantMap>>& answer)
    {
        answer = AddCustomerDialog::ask(root(), shop);
        return openDialog<AddCustomerDialog>();
    }

    // Sets the texts directly, without key presses or focus changes. The test of the Enter key
    // types by hand for that reason.
    static void fill(AddCustomerDialog* dialog, const QString& name, const QString& mobile,
                     const QString& address)
    {
        child<QLineEdit>(dialog, "nameField")->setText(name);
        child<QLineEdit>(dialog, "mobileField")->setText(mobile);
        child<QLineEdit>(dialog, "addressField")->setText(address);
    }

    static QString shownCheck(AddCustomerDialog* dialog, const char* name)
    {
        auto* label = child<QLabel>(dialog, name);
        // A hidden label counts as no message, so an expected empty string means that nothing is
        // shown under the field.
        return label->isVisible() ? label->text() : QString();
    }
};

TEST_F(AddCustomerDialogTest, StoresTrimmedFieldsAndReturnsExactlyIdNameAndMobile)
{
    const struct
    {
        const char* name;
        const char* mobile;
        const char* address;
        const char* storedName;
        const char* storedMobile;
        // An empty optional stands for NULL in the column. An address of blanks is stored as NULL
        // and not as an empty string, while a blank name is stored as an empty string.
        std::optional<const char*> storedAddress;
    } cases[] = {
        {"  Nadia Islam  ", " 01711 000111 ", "   ", "Nadia Islam", "01711 000111", std::nullopt},
        {"Karim", "0182", "  12 Lake Road ", "Karim", "0182", "12 Lake Road"},
        {"   ", "0199", "", "", "0199", std::nullopt}, // blanks pass the check and are stored trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::Task<std::optional<QVariantMap>> answer;
        auto* dialog = open(answer);
        ASSERT_NE(dialog, nullptr);
        fill(dialog, QString::fromUtf8(c.name), QString::fromUtf8(c.mobile), QString::fromUtf8(c.address));
        QTest::mouseClick(child<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        // A task can't be copied and gives its result once, so it is moved into await().
        const auto result = await(std::move(answer));
        ASSERT_TRUE(result.has_value());
        // QVariantMap keeps its keys sorted, hence this order. Comparing the whole list also
        // catches an extra key, such as the address.
        EXPECT_EQ(result->keys(), (QStringList{"id", "mobile", "name"}));
        EXPECT_EQ(result->value("id").typeId(), QMetaType::LongLong);
        EXPECT_EQ(result->value("name").toString(), QString::fromUtf8(c.storedName));
        EXPECT_EQ(result->value("mobile").toString(), QString::fromUtf8(c.storedMobile));

        // Looking the row up by the returned id proves that the answer names the customer just
        // stored.
        const auto stored = rows("SELECT shop_id, name, mobile, address FROM pos_customers WHERE id = ?",
                                 {result->value("id")});
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].value("shop_id").toString(), shop);
        EXPECT_EQ(stored[0].value("name").toString(), QString::fromUtf8(c.storedName));
        EXPECT_EQ(stored[0].value("mobile").toString(), QString::fromUtf8(c.storedMobile));
        if (c.storedAddress)
            EXPECT_EQ(stored[0].value("address").toString(), QString::fromUtf8(*c.storedAddress));
        else
            EXPECT_TRUE(stored[0].value("address").isNull());
    }
}

TEST_F(AddCustomerDialogTest, MissingNameOrMobileIsShownUnderItsFieldAndWritesNothing)
{
    const struct
    {
        const char* name;
        const char* mobile;
        const char* nameCheck;
        const char* mobileCheck;
    } cases[] = {
        {"", "0171", "Enter name", ""},
        {"Nadia", "", "", "Enter mobile number"},
        {"", "", "Enter name", "Enter mobile number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.mobile);
        QCoro::Task<std::optional<QVariantMap>> answer;
        auto* dialog = open(answer);
        ASSERT_NE(dialog, nullptr);
        // Nothing is checked while typing.
        fill(dialog, QString::fromUtf8(c.name), QString::fromUtf8(c.mobile), QString());
        EXPECT_EQ(shownCheck(dialog, "nameError"), QString());
        QTest::mouseClick(child<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        EXPECT_EQ(shownCheck(dialog, "nameError"), QString::fromUtf8(c.nameCheck));
        EXPECT_EQ(shownCheck(dialog, "mobileError"), QString::fromUtf8(c.mobileCheck));
        EXPECT_TRUE(dialog->isVisible());
        // The refused save leaves the dialog open and its task unfinished. Cancelling ends it, so
        // that the await below can return.
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        EXPECT_EQ(await(std::move(answer)), std::nullopt);
    }
    EXPECT_EQ(count("pos_customers"), 0);
}

TEST_F(AddCustomerDialogTest, CancelOrAClickBesideWritesNothing)
{
    for (const bool beside : {false, true}) {
        QCoro::Task<std::optional<QVariantMap>> answer;
        auto* dialog = open(answer);
        ASSERT_NE(dialog, nullptr);
        fill(dialog, "Nadia", "0171", "Road 1");
        // The dialog widget reaches beyond its visible content, so a click on its own corner
        // counts as a click beside and closes it like Cancel.
        if (beside)
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        EXPECT_EQ(await(std::move(answer)), std::nullopt);
    }
    EXPECT_EQ(count("pos_customers"), 0);
}

// Once Save is writing, the customer is being created: Cancel, Escape and a click beside wait for
// it, and the dialog closes with that customer, so that the opener lists or selects it.
TEST_F(AddCustomerDialogTest, CancelWhileTheSaveIsWritingClosesWithTheCreatedCustomer)
{
    QCoro::Task<std::optional<QVariantMap>> answer;
    auto* dialog = open(answer);
    ASSERT_NE(dialog, nullptr);
    fill(dialog, "Nadia", "0171", "");
    QTest::mouseClick(child<BusyButton>(dialog, "saveButton"), Qt::LeftButton);
    // Sent straight after Save, with no wait, to reach the dialog during the write. An empty
    // answer here would leave the opener without a customer that is already in the table.
    QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    const auto result = await(std::move(answer));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value("name").toString(), "Nadia");
    EXPECT_EQ(count("pos_customers"), 1);
}

TEST_F(AddCustomerDialogTest, EnterWalksThroughTheFieldsAndSavesOnceFromTheAddress)
{
    QCoro::Task<std::optional<QVariantMap>> answer;
    auto* dialog = open(answer);
    ASSERT_NE(dialog, nullptr);
    auto* name = child<QLineEdit>(dialog, "nameField");
    auto* mobile = child<QLineEdit>(dialog, "mobileField");
    auto* address = child<QLineEdit>(dialog, "addressField");
    // Focus arrives some time after the dialog opens. The checks below would fail at random if
    // typing began earlier.
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, "Nadia");
    // In the first two fields Enter moves on and doesn't save; in the address field it does.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(mobile->hasFocus());
    QTest::keyClicks(mobile, "0171");
    QTest::keyClick(mobile, Qt::Key_Return);
    EXPECT_TRUE(address->hasFocus());
    // Enter and a press of Save while the first save is still writing store one customer.
    QTest::keyClick(address, Qt::Key_Return);
    QTest::keyClick(address, Qt::Key_Return);
    QTest::mouseClick(child<BusyButton>(dialog, "saveButton"), Qt::LeftButton);
    const auto result = await(std::move(answer));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value("name").toString(), "Nadia");
    EXPECT_EQ(count("pos_customers"), 1);
}

TEST_F(AddCustomerDialogTest, AFailingInsertKeepsTheDialogOpenWithoutAMessage)
{
    // The database has to be open with its tables in place before one of them can be dropped.
    await(store().database());
    execute("DROP TABLE pos_customers");
    QCoro::Task<std::optional<QVariantMap>> answer;
    auto* dialog = open(answer);
    ASSERT_NE(dialog, nullptr);
    fill(dialog, "Nadia", "0171", "");
    auto* save = child<BusyButton>(dialog, "saveButton");
    QTest::mouseClick(save, Qt::LeftButton);
    // The save has run its course once the button is free again.
    ASSERT_TRUE(waitUntil([&] { return !save->isBusy(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(snackBarText(dialog), QString());
    // The typed values survive the failure, so the user can try again or cancel. Cancelling then
    // gives an empty answer, as it does before any save.
    EXPECT_EQ(child<QLineEdit>(dialog, "nameField")->text(), "Nadia");
    QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

} // namespace
