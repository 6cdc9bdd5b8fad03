/*
 * Drives the settings screen through its own widgets and checks what reaches the shop's settings
 * row, SettingsService and the fake printer. Stored state a test needs is put in place first, then
 * a FakePrinter is created, and only then does open() show the screen and wait for its loads to
 * end. From there a test switches tab through SettingsScreenTestAccess and picks the tab's widgets
 * with shown(). Saves finish some time after the click, so the tests wait for the snack bar, the
 * service or the stored row before they check the result.
 */
#include "await.h"
#include "fake_printer.h"
#include "screen_fixture.h"
#include "screens/settings_screen.h"
#include "services/print_service.h"
#include "services/settings_service.h"
#include "widgets/confirm_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

// Reads the screen's private loading flags and finds its tab buttons, so the tests can wait on
// real state instead of a fixed delay. It keeps a plain pointer, so the screen must outlive it.
class SettingsScreenTestAccess
{
public:
    explicit SettingsScreenTestAccess(SettingsScreen* screen) : s(screen) {}
    // The screen counts as loaded only when all four flags are down. With one still up, a late
    // load could change a widget after the test has read or typed into it.
    bool loaded() const
    {
        return !s->_loading && !s->_loadingPrinters && !s->_loadingCart && !s->_loadingTheme;
    }
    // The button is found by its object name, so the key "printer" looks for "tab_printer". A
    // missing tab fails the test, but the assertion returns from this function only, and the
    // caller carries on with whichever tab was shown before.
    void openTab(const char* key) const
    {
        auto* tab = s->findChild<QToolButton*>(QStringLiteral("tab_") + QLatin1String(key));
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
    }
    SettingsScreen* s;
};

namespace {

class SettingsTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before givenShop() can register the shop the screen is
        // opened for.
        ScreenTest::SetUp();
        givenShop();
    }

    // Shows the screen 900 wide and returns it once loaded. A timeout is recorded as a failure,
    // yet the screen is still returned, so later checks run and may fail as well.
    SettingsScreen* open()
    {
        auto* screen = new SettingsScreen(shop);
        show(screen, 900);
        SettingsScreenTestAccess access(screen);
        EXPECT_TRUE(waitUntil([&] { return access.loaded(); }));
        return screen;
    }

    // A visible widget of that type and name on the shown tab.
    template <typename W>
    static W* shown(SettingsScreen* screen, const char* name)
    {
        // Several children can share a name, so the first visible one is taken. The result is null
        // when none is visible, which is why some tests assert on it before using it.
        for (W* candidate : screen->findChildren<W*>(QLatin1String(name)))
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }
};

TEST_F(SettingsTest, WithoutASettingsRowTheDevicesChoicesShowAndSaveCreatesTheRow)
{
    // The currency is set on the device alone. The next line makes sure there is still no row for
    // the shop, so the USD the screen shows cannot have come from the store.
    await(SettingsService::setCurrency("USD"));
    ASSERT_FALSE(await(store().getAppSettings(shop)));
    FakePrinter printer;
    SettingsScreen* screen = open();
    SettingsScreenTestAccess access(screen);
    access.openTab("currency");
    auto* currencies = shown<QComboBox>(screen, "currencyList");
    ASSERT_NE(currencies, nullptr);
    EXPECT_EQ(currencies->currentData().toString(), "USD");
    EXPECT_EQ(currencies->count(), 20);
    EXPECT_EQ(currencies->itemText(1), QString::fromUtf8("BDT \u09F3 \u2014 Bangladeshi Taka"));
    auto* tax = shown<QLineEdit>(screen, "taxField");
    EXPECT_EQ(tax->text(), "0");
    tax->clear();
    // The blanks around the number are deliberate: " 7.5 " must still be stored as 7.5 below.
    QTest::keyClicks(tax, " 7.5 ");
    QTest::mouseClick(shown<QPushButton>(screen, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Saved successfully"; }));
    const auto row = await(store().getAppSettings(shop));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("currency_code").toString(), "USD");
    EXPECT_EQ(row->value("language_code").toString(), "en");
    EXPECT_DOUBLE_EQ(row->value("govt_tax_percent").toDouble(), 7.5);
    // The stored text goes through ReceiptPaper::byKey first, so the check is on the paper it
    // resolves to and not on the raw column value.
    EXPECT_EQ(ReceiptPaper::byKey(row->value("paper_size").toString()).key, "80mm");
    EXPECT_EQ(row->value("auto_print").toInt(), 1);
}

TEST_F(SettingsTest, TheShopRowsChoicesBecomeTheDevicesAndAStrangeLanguageReadsAsEnglish)
{
    // The row differs from the expected outcome in the language only: "EUR" is taken over as it
    // is, while "xx" has to come out as "en".
    await(store().saveAppSettings(shop, "EUR", "xx", 5));
    FakePrinter printer;
    SettingsScreen* screen = open();
    // The device's currency is waited for separately, because the flags behind loaded() do not
    // tell whether SettingsService has taken over the row's value.
    EXPECT_TRUE(waitUntil([] { return SettingsService::currencyCode() == "EUR"; }));
    EXPECT_EQ(SettingsService::language(), "en");
    SettingsScreenTestAccess(screen).openTab("currency");
    // The stored 5 appears with one decimal, as "5.0".
    EXPECT_EQ(shown<QLineEdit>(screen, "taxField")->text(), "5.0");
}

TEST_F(SettingsTest, ATaxThatIsNotANumberSavesZero)
{
    // Starting from a tax of 5 makes the final zero meaningful: it shows that the save overwrote
    // the old value and did not merely leave a default.
    await(store().saveAppSettings(shop, "BDT", "en", 5));
    FakePrinter printer;
    SettingsScreen* screen = open();
    SettingsScreenTestAccess(screen).openTab("currency");
    auto* tax = shown<QLineEdit>(screen, "taxField");
    tax->clear();
    // With a decimal comma the whole text is no number, so "12,5" becomes 0, not 12 and not 12.5.
    QTest::keyClicks(tax, "12,5");
    QTest::mouseClick(shown<QPushButton>(screen, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Saved successfully"; }));
    EXPECT_DOUBLE_EQ(await(store().getAppSettings(shop))->value("govt_tax_percent").toDouble(), 0.0);
}

TEST_F(SettingsTest, AChosenPrinterIsStoredAndTheAutomaticReceiptPrintsOnIt)
{
    FakePrinter printer({"Front desk", "Receipt"});
    SettingsScreen* screen = open();
    SettingsScreenTestAccess(screen).openTab("printer");
    QRadioButton* receipt = nullptr;
    // The printer rows share one object name, so the wanted one is told apart by its text, the
    // printer's name.
    for (auto* row : screen->findChildren<QRadioButton*>("printerRow"))
        if (row->isVisible() && row->text() == "Receipt")
            receipt = row;
    ASSERT_NE(receipt, nullptr);
    receipt->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Saved successfully"; }));
    const auto row = await(store().getAppSettings(shop));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("printer_name").toString(), "Receipt");
    // Without a row before, the printer choice created it with the shop defaults.
    EXPECT_EQ(row->value("currency_code").toString(), "BDT");

    const qint64 tea = givenProduct({.name = "Tea", .price = 2.5, .stock = 5});
    const qint64 sale = givenSale({.lines = {{.product = tea, .quantity = 1}}});
    // The call passes only the sale and the shop, so the printer it uses has to come from the
    // choice stored above.
    await(PrintService::autoPrintSale(sale, shop));
    // Comparing the whole list also rules out a second print and a print on "Front desk".
    EXPECT_EQ(printer.printedOn, QStringList{"Receipt"});
}

TEST_F(SettingsTest, PaperAndAutomaticPrintingAreStoredAtOnce)
{
    FakePrinter printer;
    SettingsScreen* screen = open();
    SettingsScreenTestAccess(screen).openTab("printer");
    // This FakePrinter was given no printer names, so the tab shows the notice in place of printer
    // rows.
    EXPECT_NE(shown<QLabel>(screen, "noPrinters"), nullptr);
    QTest::mouseClick(shown<QPushButton>(screen, "paper_57mm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Saved successfully"; }));
    shown<QCheckBox>(screen, "autoPrintSwitch")->click();
    // The row is polled here and not the snack bar, which may still show "Saved successfully" from
    // the paper change and would end the wait too early.
    ASSERT_TRUE(waitUntil([&] {
        const auto row = await(store().getAppSettings(shop));
        return row && row->value("auto_print").toInt() == 0;
    }));
    const auto row = await(store().getAppSettings(shop));
    // The paper is read after the second save, which shows that storing auto_print left "57mm" in
    // place.
    EXPECT_EQ(row->value("paper_size").toString(), "57mm");
}

TEST_F(SettingsTest, ALanguageChosenAppliesAtOnceAndTheTabsFollowIt)
{
    FakePrinter printer;
    SettingsScreen* screen = open();
    SettingsScreenTestAccess(screen).openTab("language");
    auto* languages = shown<QComboBox>(screen, "languageList");
    ASSERT_NE(languages, nullptr);
    const int french = languages->findData("fr");
    languages->setCurrentIndex(french);
    // In Qt, setCurrentIndex does not emit activated, which is sent when a user picks an entry.
    // The signal is therefore emitted by hand to stand for the user's choice.
    emit languages->activated(french);
    EXPECT_TRUE(waitUntil([] { return SettingsService::language() == "fr"; }));
    screen->rebuild(); // as the hub does on every language change
    QToolButton* general = nullptr;
    // The button is looked up afresh on each turn of the wait, so no pointer from before rebuild()
    // is used.
    ASSERT_TRUE(waitUntil([&] { return (general = shown<QToolButton>(screen, "tab_theme")) != nullptr; }));
    EXPECT_NE(general->text(), "General");
    // The language tab is still the one shown.
    EXPECT_NE(shown<QComboBox>(screen, "languageList"), nullptr);
    // The language is held by the service and not by this screen, so it is put back to keep French
    // from outliving the test.
    await(SettingsService::setLanguage("en"));
}

TEST_F(SettingsTest, ACancelledRestoreStartsNothingAndOneWithoutAShopFails)
{
    FakePrinter printer;
    SettingsScreen* screen = open();
    SettingsScreenTestAccess(screen).openTab("sync");
    EXPECT_EQ(shown<QLabel>(screen, "syncBadge")->text(), "Connected");
    auto* restore = shown<QPushButton>(screen, "restoreButton");
    QTest::mouseClick(restore, Qt::LeftButton);
    auto* dialog = openDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // The first dialog must be gone before the button is pressed again, or openDialog could find
    // that one instead of the new one.
    EXPECT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    // An empty snack bar shows that the cancelled restore reported neither success nor failure.
    EXPECT_EQ(snackBarText(), QString());

    QTest::mouseClick(shown<QPushButton>(screen, "restoreButton"), Qt::LeftButton);
    dialog = openDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // No stored sync shop or token on this device: the restore cannot run.
    EXPECT_TRUE(waitUntil([&] {
        return snackBarText() == "Restore could not be completed. Please check your internet connection.";
    }));
}

} // namespace
