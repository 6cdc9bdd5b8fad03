/*
 * Keeps all settings in members and turns them into widgets in _redraw(), which replaces the tab
 * strip and the one visible page each time. The first show starts five loaders; each puts its
 * result into its own members and redraws, and a tab that depends on unfinished loading shows a
 * spinner instead. A handler that changes a member does so before redrawing, because the new page
 * reads it, and leaves the storing to a coroutine started with runDetached(). Coroutines that
 * touch the screen after a wait hold a QPointer, since the screen may be destroyed in the
 * meantime.
 */
#include "screens/settings_screen.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/print_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using PosIcons::Glyph;

namespace {

// The names shown after each currency's code and symbol, in the list's order.
const QList<QPair<QString, QString>>& currencyNames()
{
    // Built on the first call and shared afterwards. The codes also become the combo box's item
    // data, so they have to match what the shop's row holds: "EUR" in currency_code selects the
    // third entry.
    static const QList<QPair<QString, QString>> names{
        {"USD", "US Dollar"},        {"BDT", "Bangladeshi Taka"},  {"EUR", "Euro"},
        {"GBP", "British Pound"},    {"INR", "Indian Rupee"},      {"PKR", "Pakistani Rupee"},
        {"AED", "UAE Dirham"},       {"SAR", "Saudi Riyal"},       {"MYR", "Malaysian Ringgit"},
        {"SGD", "Singapore Dollar"}, {"AUD", "Australian Dollar"}, {"CAD", "Canadian Dollar"},
        {"JPY", "Japanese Yen"},     {"CNY", "Chinese Yuan"},      {"NPR", "Nepalese Rupee"},
        {"TRY", "Turkish Lira"},     {"RUB", "Russian Ruble"},     {"BRL", "Brazilian Real"},
        {"KWD", "Kuwaiti Dinar"},    {"QAR", "Qatari Riyal"},
    };
    return names;
}

// Plain text is set because QLabel otherwise detects rich text by itself and would render markup
// inside a translation. The label belongs to parent, but the caller still has to put it in a
// layout.
QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px; margin-top: 8px;"));
    return label;
}

// Returns the frame and hands out its layout through column. One pointer can serve several cards
// in turn: each call overwrites it, while the earlier layout stays with its own frame, so a card's
// rows must be added before the next call.
QFrame* card(QWidget* parent, QVBoxLayout** column)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(12, 10, 12, 10);
    return frame;
}

// A switch with its title and a line under it; the title is the switch's accessible name.
QCheckBox* switchRow(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& description,
                     bool on, const char* objectName)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QLatin1String(objectName));
    // Set before the caller connects to toggled, which is also sent for changes made by code.
    // Connected earlier, building the page would store the setting again, and the product panel's
    // handler would start a redraw from inside a redraw.
    box->setChecked(on);
    box->setAccessibleName(title);
    column->addWidget(box);
    if (!description.isEmpty()) {
        auto* line = new QLabel(description, parent);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
        column->addWidget(line);
    }
    return box;
}

// A tab's page and the column its rows go into.
QWidget* tabPage(QVBoxLayout** column)
{
    // Has no parent yet: _redraw() gives the page to the scroll area, which owns it from then on.
    auto* page = new QWidget;
    *column = new QVBoxLayout(page);
    (*column)->setContentsMargins(16, 8, 16, 16);
    return page;
}

// Takes the place of a whole tab page while its data is loading. The state is not changed later;
// the loader that finishes calls _redraw(), which replaces this widget with the real page.
QWidget* spinner()
{
    auto* stack = new StateStack(new QWidget);
    stack->setState(StateStack::State::Loading);
    return stack;
}

// A whole percentage shows as "5.0", as every stored number does on these screens.
QString percentText(double value)
{
    return Numbers::plain(value);
}

} // namespace

// Makes only the lasting parts: tab strip, line and scroll area. The closing _redraw() shows the
// General tab as a spinner, because the loading flags are still set and the loaders do not start
// before the first showEvent().
SettingsScreen::SettingsScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _tabs = new ToolStrip(this);
    _tabs->setObjectName(QStringLiteral("settingsTabs"));
    column->addWidget(_tabs);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    _pageArea = new QScrollArea(this);
    _pageArea->setObjectName(QStringLiteral("settingsPage"));
    _pageArea->setFrameShape(QFrame::NoFrame);
    // Lets the page fill the viewport's width; otherwise it would keep the size it asks for by
    // itself.
    _pageArea->setWidgetResizable(true);
    column->addWidget(_pageArea, 1);

    // Of the five pages only Cloud Sync shows the sync state, so the other four are left alone. A
    // redraw there would replace the tax field while someone is typing in it.
    SyncService::instance().isSyncingNotifier.listen(this, [this](const bool&) {
        if (_selectedTab != QLatin1String("theme") && _selectedTab != QLatin1String("currency") &&
            _selectedTab != QLatin1String("language") && _selectedTab != QLatin1String("printer"))
            _redraw();
    });
    _redraw();
}

// Qt sends a show event each time the screen becomes visible, so _started limits the loading to
// the first one. The loaders may finish in any order: no two of them set the same member, and each
// redraws whichever tab is open at that moment.
void SettingsScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    if (_started)
        return;
    _started = true;
    // The device's current choices until the shop's row has been read.
    _currencyCode = SettingsService::currencyCode();
    _languageCode = SettingsService::language();
    runDetached(_loadAppSettings(), "SETTINGS LOAD ERROR:");
    runDetached(_loadCartSetting(), "SETTINGS LOAD ERROR:");
    runDetached(_loadProductPanelSetting(), "SETTINGS LOAD ERROR:");
    runDetached(_loadThemeSetting(), "SETTINGS LOAD ERROR:");
    runDetached(_loadPrinters(), "SETTINGS PRINTERS ERROR:");
}

// Texts and colours are fixed in the widgets when these are made, so new ones are needed to change
// them. The selected tab and an unsaved tax text survive because they are held in members.
void SettingsScreen::rebuild()
{
    _redraw();
}

// Reads the shop's row into the members behind the Currency, Language and Printer tabs, which stay
// spinners until _loading is cleared here.
QCoro::Task<> SettingsScreen::_loadAppSettings()
{
    // The screen can be destroyed while the coroutine is suspended. The pointer then becomes null,
    // so it has to be checked after the wait and before any member is touched.
    QPointer self(this);
    const std::optional<QVariantMap> row = co_await DatabaseHelper::instance().getAppSettings(shopId);
    if (!self)
        co_return;
    // Without a row the tax starts at 0, and printer, paper and automatic receipt keep the
    // defaults given in the class.
    if (!row) {
        _currencyCode = SettingsService::currencyCode();
        _languageCode = SettingsService::language();
        _taxText = QStringLiteral("0");
    } else {
        _currencyCode = row->value(QStringLiteral("currency_code")).toString();
        const QString language = row->value(QStringLiteral("language_code")).toString();
        // A code the service does not support is replaced by "en". A null column arrives here as
        // an empty string and goes through the same test.
        _languageCode = SettingsService::isSupportedLanguage(language) ? language : QStringLiteral("en");
        // A null column reads as 0. A stored 5 appears in the tax field as "5.0".
        _taxText = percentText(row->value(QStringLiteral("govt_tax_percent")).toDouble());
        const QVariant printer = row->value(QStringLiteral("printer_name"));
        // Null means that no printer has been chosen; the empty optional then leaves every row in
        // the Printer tab unchecked.
        _printerName = printer.isNull() ? std::nullopt : std::optional(printer.toString());
        _paperKey = ReceiptPaper::byKey(row->value(QStringLiteral("paper_size")).toString()).key;
        // Automatic printing is on unless the row says otherwise: null, a missing column or 1
        // gives true, while 0 or another number gives false.
        const QVariant autoPrint = row->value(QStringLiteral("auto_print"));
        _autoPrint = autoPrint.isNull() || autoPrint.toInt() == 1;
    }
    _loading = false;
    _redraw();
    // The shop's choices become the device's (without a row the device's own are stored again).
    const QString currency = _currencyCode;
    // Both values are copied before the waits, because the user may pick something else, or the
    // screen may be gone, by the time the second call starts. From here on only these copies are
    // used, so self needs no further check.
    const QString language = _languageCode;
    co_await SettingsService::setCurrency(currency);
    co_await SettingsService::setLanguage(language);
}

// The General tab waits for _loadingCart. Drawn earlier, it would show the default left side and
// could jump to the right a moment later.
QCoro::Task<> SettingsScreen::_loadCartSetting()
{
    QPointer self(this);
    const bool left = co_await SettingsService::getCartOnLeft();
    if (!self)
        co_return;
    _cartOnLeft = left;
    _loadingCart = false;
    _redraw();
}

// Has no loading flag of its own: the General tab may already be visible with the default, which
// is on, and the redraw then corrects the switch.
QCoro::Task<> SettingsScreen::_loadProductPanelSetting()
{
    QPointer self(this);
    const bool shown = co_await SettingsService::getShowProductPanel();
    if (!self)
        co_return;
    _showProductPanel = shown;
    _redraw();
}

QCoro::Task<> SettingsScreen::_loadThemeSetting()
{
    QPointer self(this);
    // The result is dropped, because the switch takes its state from isDarkModeNotifier() when the
    // tab is built. The wait only decides when that tab may be drawn.
    co_await SettingsService::getDarkMode();
    if (!self)
        co_return;
    _loadingTheme = false;
    _redraw();
}

// Runs on the first show and again from the refresh button. A QCoro task starts running at once,
// so the first _redraw() happens inside the button's click handler and swaps the page for a
// spinner before the printers are asked for.
QCoro::Task<> SettingsScreen::_loadPrinters()
{
    QPointer self(this);
    _loadingPrinters = true;
    _redraw();
    // Caught here and not left to runDetached(), because _loadingPrinters has to be cleared after
    // a failure too. Otherwise the Printer tab would remain a spinner, without the refresh button
    // needed to try again.
    try {
        QStringList printers = co_await PrintService::listPrinters();
        if (self)
            _printers = std::move(printers);
    } catch (const std::exception& e) {
        // The previous list stays.
        qDebug().noquote() << "SETTINGS PRINTERS ERROR:" << e.what();
    }
    if (!self)
        co_return;
    _loadingPrinters = false;
    _redraw();
}

// Saves what the members hold and reads no widget, so it works the same from either tab that has
// the button. The shop's row is written before the device's settings; if that write throws,
// neither the device calls nor the success message are reached.
QCoro::Task<> SettingsScreen::_saveAppSettings()
{
    QPointer self(this);
    bool ok = false;
    double tax = _taxText.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(tax))
        tax = 0;
    const QString currency = _currencyCode;
    const QString language = _languageCode;
    co_await DatabaseHelper::instance().saveAppSettings(shopId, currency, language, tax);
    co_await SettingsService::setCurrency(currency);
    co_await SettingsService::setLanguage(language);
    if (self)
        showSnackBar(this, tr_(QStringLiteral("saved_successfully")), FeedbackKind::Success);
}

// The key is taken by value so that it lives in the coroutine's own frame: the redraw queues the
// clicked chip for deletion, and the copy held by its handler goes with it. The new paper is shown
// as chosen before the write has finished.
QCoro::Task<> SettingsScreen::_choosePaper(QString key)
{
    QPointer self(this);
    _paperKey = key;
    _redraw();
    // Only the paper is given here; the empty optional takes the place of the automatic receipt
    // choice, which _chooseAutoPrint() passes the other way round.
    co_await DatabaseHelper::instance().updatePrintSettings(shopId, key, std::nullopt);
    if (self)
        showSnackBar(this, tr_(QStringLiteral("saved_successfully")), FeedbackKind::Success);
}

// Needs no QPointer, because the members are used before the first suspension and nothing of the
// screen is touched after it. For the same reason it shows no message, unlike the paper and
// printer choices.
QCoro::Task<> SettingsScreen::_chooseAutoPrint(bool on)
{
    _autoPrint = on;
    _redraw();
    co_await DatabaseHelper::instance().updatePrintSettings(shopId, std::nullopt, on);
}

QCoro::Task<> SettingsScreen::_choosePrinter(QString name)
{
    QPointer self(this);
    // Has to change before the redraw, since the new radio rows compare their names with this
    // member to decide which one is checked.
    _printerName = name;
    _redraw();
    co_await DatabaseHelper::instance().updatePrinterName(shopId, name);
    if (self)
        showSnackBar(this, tr_(QStringLiteral("saved_successfully")), FeedbackKind::Success);
}

QCoro::Task<> SettingsScreen::_restore()
{
    QPointer self(this);
    auto* dialog = new ConfirmDialog(this, tr_(QStringLiteral("database_restore")),
                                     tr_(QStringLiteral("database_restore_confirm")),
                                     tr_(QStringLiteral("confirm")), tr_(QStringLiteral("cancel")));
    dialog->confirmButton()->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 8px 16px; }")
            .arg(Theme::css(Theme::success), Theme::css(Theme::onAccent)));
    // An empty answer counts as no. _restoring is tested after the wait, not before the question,
    // because another restore may have begun while the dialog was open.
    const std::optional<bool> yes = co_await ModalDialog::ask(dialog);
    if (!self || !yes.value_or(false) || _restoring)
        co_return;
    // The busy state is kept in a member because the sync notifier can rebuild this tab while the
    // restore runs; each new button takes its state from here.
    _restoring = true;
    _redraw();
    const bool restored = co_await SyncService::instance().forceFullSync();
    if (!self)
        co_return;
    _restoring = false;
    _redraw();
    if (restored)
        showSnackBar(this, QStringLiteral("All data was downloaded and restored from the cloud."),
                     FeedbackKind::Success);
    else
        showSnackBar(this,
                     QStringLiteral("Restore could not be completed. Please check your internet connection."),
                     FeedbackKind::Error);
}

// The page is the button's parent, so the next redraw removes the button and its connection
// together with the page.
void SettingsScreen::_addSaveButton(QVBoxLayout* column, QWidget* page)
{
    // The same save behind the Currency and the Language tab: currency, language and tax together.
    auto* save = new QPushButton(tr_(QStringLiteral("save")), page);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("role", QStringLiteral("primary"));
    save->setAccessibleName(save->text());
    connect(save, &QPushButton::clicked, this,
            [this] { runDetached(_saveAppSettings(), "SETTINGS SAVE ERROR:"); });
    column->addWidget(save, 0, Qt::AlignLeading);
}

// The look is fixed when the button is made: accent colour and underline if key equals
// _selectedTab, muted otherwise. Changing the tab therefore takes a new strip as well as a new
// page.
QToolButton* SettingsScreen::_tab(const QString& key, const QString& label)
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("tab_") + key);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    // Not checkable: assistive tools then offer "press", which opens the tab.
    button->setMinimumHeight(40);
    button->setFocusPolicy(Qt::NoFocus);
    setButtonText(button, label);
    const bool selected = key == _selectedTab;
    button->setStyleSheet(selected
                              ? QStringLiteral("QToolButton { color: %1; font-weight: 700; border: none;"
                                               " border-bottom: 2.5px solid %1; padding: 0 14px; }")
                                    .arg(Theme::css(Theme::accent()))
                              : QStringLiteral("QToolButton { color: %1; border: none; padding: 0 14px; }")
                                    .arg(Theme::css(Theme::muted)));
    // The key is captured as a copy, because the parameter refers to a temporary in _redraw() that
    // is gone long before the click.
    connect(button, &QToolButton::clicked, this, [this, key] {
        _selectedTab = key;
        _redraw();
    });
    return button;
}

// Builds everything from the members and carries nothing over from the old widgets, so whatever a
// page must remember has to be in a member before this is called. It runs from signal handlers of
// the very widgets it replaces, which is why those are hidden now and deleted later.
void SettingsScreen::_redraw()
{
    // The tab strip is rebuilt with its labels in the current language.
    if (QWidget* row = _tabs->widget()) {
        // One of these buttons may be the sender of the click being handled, so it must outlive
        // this call. Until the event loop deletes them they are hidden, or they would stand beside
        // the new ones.
        for (auto* old : row->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->deleteLater();
        }
    }
    _tabs->addWidget(_tab(QStringLiteral("theme"), tr_(QStringLiteral("general"))));
    _tabs->addWidget(_tab(QStringLiteral("currency"), tr_(QStringLiteral("currency_tab"))));
    _tabs->addWidget(_tab(QStringLiteral("language"), tr_(QStringLiteral("language_tab"))));
    _tabs->addWidget(_tab(QStringLiteral("printer"), tr_(QStringLiteral("printer_tab"))));
    _tabs->addWidget(_tab(QStringLiteral("sync"), QStringLiteral("Cloud Sync")));

    QWidget* page = nullptr;
    // The keys must match those given to the strip above. "sync" has no test of its own and
    // reaches the last branch, as any unknown key would.
    if (_selectedTab == QLatin1String("theme"))
        page = _buildThemeTab();
    else if (_selectedTab == QLatin1String("currency"))
        page = _buildCurrencyTab();
    else if (_selectedTab == QLatin1String("language"))
        page = _buildLanguageTab();
    else if (_selectedTab == QLatin1String("printer"))
        page = _buildPrinterTab();
    else
        page = _buildSyncTab();
    page->setObjectName(QStringLiteral("page_") + _selectedTab);
    // The old page may hold the control whose signal asked for this redraw: it goes later.
    if (QWidget* old = _pageArea->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // setWidget() deletes a widget that is still in place at once, so the old page had to be taken
    // out first. The scroll area now owns the new page.
    _pageArea->setWidget(page);
}

QWidget* SettingsScreen::_buildThemeTab()
{
    if (_loadingCart || _loadingTheme)
        return spinner();
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(&column);

    column->addWidget(heading(tr_(QStringLiteral("theme_tab")), page));
    QVBoxLayout* inner = nullptr;
    column->addWidget(card(page, &inner));
    QCheckBox* dark =
        switchRow(inner, page, tr_(QStringLiteral("dark_theme")), tr_(QStringLiteral("dark_theme_desc")),
                  SettingsService::isDarkModeNotifier().value(), "darkThemeSwitch");
    // Goes straight to the service, with no member and no redraw: the switch already shows the new
    // state, and the next build reads it from the notifier.
    connect(dark, &QCheckBox::toggled, this,
            [](bool on) { runDetached(SettingsService::setDarkMode(on), "SETTINGS SAVE ERROR:"); });

    column->addWidget(heading(tr_(QStringLiteral("cart_position")), page));
    column->addWidget(card(page, &inner));
    auto* group = new QButtonGroup(page);
    auto* left = new QRadioButton(tr_(QStringLiteral("cart_left")), page);
    left->setObjectName(QStringLiteral("cartLeft"));
    auto* right = new QRadioButton(tr_(QStringLiteral("cart_right")), page);
    right->setObjectName(QStringLiteral("cartRight"));
    group->addButton(left);
    group->addButton(right);
    (_cartOnLeft ? left : right)->setChecked(true);
    inner->addWidget(left);
    inner->addWidget(right);
    // A click on the option already chosen also sends clicked; the early return spares it the
    // redraw and the write. With the cart on the left, clicking left compares true with true and
    // stops. The connections below hold copies of this lambda, as the local one ends with the
    // method.
    auto choose = [this](bool onLeft) {
        if (_cartOnLeft == onLeft)
            return;
        _cartOnLeft = onLeft;
        _redraw();
        runDetached(SettingsService::setCartOnLeft(onLeft), "SETTINGS SAVE ERROR:");
    };
    connect(left, &QRadioButton::clicked, this, [choose] { choose(true); });
    connect(right, &QRadioButton::clicked, this, [choose] { choose(false); });

    column->addWidget(heading(tr_(QStringLiteral("show_product_panel")), page));
    column->addWidget(card(page, &inner));
    QCheckBox* panel =
        switchRow(inner, page, tr_(QStringLiteral("show_product_panel")),
                  tr_(QStringLiteral("show_product_panel_desc")), _showProductPanel, "productPanelSwitch");
    // The redraw replaces the page this switch belongs to, in the middle of its own signal. That
    // works because _redraw() puts off the deletion.
    connect(panel, &QCheckBox::toggled, this, [this](bool on) {
        _showProductPanel = on;
        _redraw();
        runDetached(SettingsService::setShowProductPanel(on), "SETTINGS SAVE ERROR:");
    });
    column->addStretch(1);
    return page;
}

QWidget* SettingsScreen::_buildCurrencyTab()
{
    if (_loading)
        return spinner();
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(&column);
    QLabel* currencyHeading = heading(tr_(QStringLiteral("currency_label")), page);
    column->addWidget(currencyHeading);
    auto* currencies = new QComboBox(page);
    currencies->setObjectName(QStringLiteral("currencyList"));
    // The visible text is only for reading. The code travels along as item data, and both
    // findData() and the handler below work with that.
    for (const auto& [code, name] : currencyNames())
        currencies->addItem(code + QLatin1Char(' ') + SettingsService::symbolFor(code) +
                                QStringLiteral(" \u2014 ") + name,
                            code);
    // With "CHF" stored, findData() gives -1 and the bare code is added as entry 20, behind
    // entries 0 to 19. A Save without a new choice then writes "CHF" back and does not switch the
    // shop to another currency.
    if (currencies->findData(_currencyCode) < 0)
        currencies->addItem(_currencyCode, _currencyCode); // a stored code outside the list stays as it is
    currencies->setCurrentIndex(currencies->findData(_currencyCode));
    currencyHeading->setBuddy(currencies);
    currencies->setAccessibleName(currencyHeading->text());
    column->addWidget(currencies);
    // activated is sent only for a choice by the user, so setCurrentIndex() above stores nothing.
    // The code is read before _redraw() replaces the box. This sets the device's currency; the
    // shop's row gets it through Save, and without that the next loading of the row brings the
    // row's currency back.
    connect(currencies, &QComboBox::activated, this, [this, currencies](int index) {
        _currencyCode = currencies->itemData(index).toString();
        const QString code = _currencyCode;
        _redraw();
        runDetached(SettingsService::setCurrency(code), "SETTINGS SAVE ERROR:");
    });

    column->addWidget(heading(tr_(QStringLiteral("tax_label")), page));
    auto* taxLabel = new QLabel(tr_(QStringLiteral("tax_percent")), page);
    taxLabel->setTextFormat(Qt::PlainText);
    auto* tax = new QLineEdit(_taxText, page);
    tax->setObjectName(QStringLiteral("taxField"));
    tax->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    tax->setMinimumHeight(36);
    taxLabel->setBuddy(tax);
    tax->setAccessibleName(taxLabel->text());
    // Each edit is kept as typed and parsed only when saving, so half-finished input is no
    // problem. There is no redraw here, because a new field would lose the cursor position.
    connect(tax, &QLineEdit::textEdited, this, [this](const QString& text) { _taxText = text; });
    column->addWidget(taxLabel);
    column->addWidget(tax);

    _addSaveButton(column, page);
    column->addStretch(1);
    return page;
}

QWidget* SettingsScreen::_buildLanguageTab()
{
    if (_loading)
        return spinner();
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(&column);
    QLabel* languageHeading = heading(tr_(QStringLiteral("language_label")), page);
    column->addWidget(languageHeading);
    auto* languages = new QComboBox(page);
    languages->setObjectName(QStringLiteral("languageList"));
    for (const auto& [code, name] : SettingsService::supportedLanguages())
        languages->addItem(name, code);
    // For a code that is not in the list findData() gives -1, and max() turns that into entry 0.
    // This affects only what the box shows: _languageCode keeps its value until the user picks an
    // entry.
    languages->setCurrentIndex(std::max(0, languages->findData(_languageCode)));
    languageHeading->setBuddy(languages);
    languages->setAccessibleName(languageHeading->text());
    column->addWidget(languages);
    // As with the currency, the code is taken from the box before the redraw replaces it, and the
    // device's setting changes at once while the shop's row waits for Save.
    connect(languages, &QComboBox::activated, this, [this, languages](int index) {
        _languageCode = languages->itemData(index).toString();
        const QString code = _languageCode;
        _redraw();
        runDetached(SettingsService::setLanguage(code), "SETTINGS SAVE ERROR:");
    });
    _addSaveButton(column, page);
    column->addStretch(1);
    return page;
}

// Waits for two loaders: the list of names comes from the printer search, the chosen name, the
// paper and the automatic receipt from the shop's row.
QWidget* SettingsScreen::_buildPrinterTab()
{
    if (_loadingPrinters || _loading)
        return spinner();
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(&column);

    column->addWidget(heading(tr_(QStringLiteral("paper_size")), page));
    auto* chips = new QHBoxLayout;
    for (const ReceiptPaper& paper : ReceiptPaper::all()) {
        auto* chip = new QPushButton(paper.label, page);
        chip->setObjectName(QStringLiteral("paper_") + paper.key);
        chip->setCheckable(true);
        chip->setChecked(paper.key == _paperKey);
        chip->setAccessibleName(paper.label);
        if (paper.key == _paperKey)
            chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px;"
                                               " padding: 4px 14px; }")
                                    .arg(Theme::css(Theme::accent()), Theme::css(Theme::onAccentFill())));
        const QString key = paper.key;
        // Clicking the chip that is already chosen makes Qt uncheck it. _choosePaper() redraws in
        // that case too, and the new chip is checked again from _paperKey.
        connect(chip, &QPushButton::clicked, this,
                [this, key] { runDetached(_choosePaper(key), "SETTINGS SAVE ERROR:"); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto* autoPrint = new QCheckBox(tr_(QStringLiteral("auto_print_receipt")), page);
    autoPrint->setObjectName(QStringLiteral("autoPrintSwitch"));
    autoPrint->setChecked(_autoPrint);
    autoPrint->setAccessibleName(autoPrint->text());
    connect(autoPrint, &QCheckBox::toggled, this,
            [this](bool on) { runDetached(_chooseAutoPrint(on), "SETTINGS SAVE ERROR:"); });
    column->addWidget(autoPrint);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* printerHead = new QHBoxLayout;
    printerHead->addWidget(heading(tr_(QStringLiteral("select_printer")), page), 1);
    auto* refresh = new QToolButton(page);
    refresh->setObjectName(QStringLiteral("refreshPrinters"));
    refresh->setIcon(PosIcons::icon(Glyph::Refresh));
    refresh->setAutoRaise(true);
    setIconButtonTip(refresh, tr_(QStringLiteral("refresh")));
    connect(refresh, &QToolButton::clicked, this,
            [this] { runDetached(_loadPrinters(), "SETTINGS PRINTERS ERROR:"); });
    printerHead->addWidget(refresh);
    column->addLayout(printerHead);

    // The list is empty when the search found nothing, and also when the first search failed; a
    // later failure keeps the names found before.
    if (_printers.isEmpty()) {
        auto* none = new QLabel(tr_(QStringLiteral("no_printers_found")), page);
        none->setObjectName(QStringLiteral("noPrinters"));
        none->setTextFormat(Qt::PlainText);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
        column->addWidget(none);
    } else {
        auto* group = new QButtonGroup(page);
        for (const QString& name : std::as_const(_printers)) {
            auto* row = new QRadioButton(name, page);
            row->setObjectName(QStringLiteral("printerRow"));
            row->setAccessibleName(name);
            group->addButton(row);
            // No row is checked when no printer is stored or the stored one is not in the current
            // list. The stored name is not changed by that, so its row is checked again once a
            // refresh finds it.
            row->setChecked(_printerName && *_printerName == name);
            // The name is captured as a copy, since a refresh replaces the list the loop runs
            // over. Clicking the printer already chosen neither writes nor shows a message.
            connect(row, &QRadioButton::clicked, this, [this, name] {
                if (_printerName && *_printerName == name)
                    return;
                runDetached(_choosePrinter(name), "SETTINGS SAVE ERROR:");
            });
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    return page;
}

// Uses nothing from the loaders and so never shows a spinner. The listener set up in the
// constructor rebuilds it when the sync state changes, which keeps the badge current while the tab
// is open.
QWidget* SettingsScreen::_buildSyncTab()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 24, 16, 16);
    QVBoxLayout* inner = nullptr;
    QFrame* box = card(page, &inner);
    box->setMaximumWidth(450);
    inner->setSpacing(10);
    auto* icon = new QLabel(box);
    icon->setPixmap(PosIcons::icon(Glyph::Import, Theme::accent()).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    inner->addWidget(icon);
    auto* title = new QLabel(tr_(QStringLiteral("database_restore")), box);
    title->setTextFormat(Qt::PlainText);
    title->setProperty("role", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    inner->addWidget(title);
    const bool syncing = SyncService::instance().isSyncingNotifier.value();
    auto* badge = new QLabel(syncing ? QStringLiteral("Syncing...") : QStringLiteral("Connected"), box);
    badge->setObjectName(QStringLiteral("syncBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                             .arg(Theme::css(syncing ? Theme::warning : Theme::success)));
    badge->setAccessibleName(badge->text());
    inner->addWidget(badge);
    auto* restore = new BusyButton(tr_(QStringLiteral("database_restore")), box);
    restore->setObjectName(QStringLiteral("restoreButton"));
    restore->setIcon(PosIcons::icon(Glyph::Import, Theme::onAccentFill()));
    restore->setProperty("role", QStringLiteral("primary"));
    restore->setMinimumHeight(40);
    restore->setBusy(_restoring);
    connect(restore, &BusyButton::triggered, this, [this] { runDetached(_restore(), "RESTORE ERROR:"); });
    inner->addWidget(restore);
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}
