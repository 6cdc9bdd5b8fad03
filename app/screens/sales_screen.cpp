#include "screens/sales_screen.h"

#include "screens/sales_screen_cash_drawer.h"
#include "screens/sales_screen_toolbar.h"

#include "screens/barcode_scanner_dialog.h"
#include "screens/cart_panel.h"
#include "screens/discount_dialog.h"
#include "screens/login_screen.h"
#include "screens/management_screen.h"
#include "screens/product_grid_view.h"
#include "screens/product_list_model.h"
#include "screens/product_search_bar.h"
#include "screens/product_sheet.h"
#include "screens/product_suggestion_list.h"
#include "screens/refund_dialog.h"
#include "services/app_translations.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/double_click_tail.h"
#include "widgets/feedback.h"
#include "widgets/modal_dialog.h"
#include "widgets/pos_icons.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

using PosIcons::Glyph;

} // namespace

// Builds the widgets only; loading waits for the first show. The order counts: _buildProductPanel
// places the search bar and fills the grid from _gridModel, so both must exist by then, and
// _arrange touches all the panels and the divider, so it follows them.
SalesScreen::SalesScreen(QString shopIdValue, QString usernameValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue)), username(std::move(usernameValue))
{
    setObjectName(QStringLiteral("salesScreen"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The page holds the focus scope: a key pressed anywhere inside reaches the shortcuts.
    setFocusPolicy(Qt::StrongFocus);

    _gridModel = new ProductListModel(this);
    _suggestionModel = new ProductListModel(this);
    // The model gets the address of the member, which stays the same when _loadData moves a new
    // catalogue into it.
    _gridModel->show(&allProducts, {});

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _buildToolbar();
    column->addWidget(_toolbar);
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("salesBody"));
    column->addWidget(_body, 1);

    _buildSearchBar();
    _buildProductPanel();
    _buildCartPanel();
    _divider = new QFrame(_body);
    _divider->setObjectName(QStringLiteral("panelDivider"));
    _divider->setFixedWidth(1);
    _divider->setStyleSheet(QStringLiteral("background: palette(mid);"));

    // Starting a single-shot timer that is already running begins its delay again, so the focus
    // returns refocusDelayMs after the last press, not the first.
    refocusTimer = new QTimer(this);
    refocusTimer->setSingleShot(true);
    refocusTimer->setInterval(refocusDelayMs);
    connect(refocusTimer, &QTimer::timeout, this, &SalesScreen::_focusSearchBar);

    // F10, F11 and F12 anywhere inside the screen, the search field included; a held key repeats.
    const struct
    {
        Qt::Key key;
        void (SalesScreen::*action)();
    } keys[] = {{Qt::Key_F10, &SalesScreen::_startCompleteSale},
                {Qt::Key_F11, &SalesScreen::_startQuickCard},
                {Qt::Key_F12, &SalesScreen::_startQuickCash}};
    for (const auto& binding : keys) {
        auto* shortcut = new QShortcut(QKeySequence(binding.key), this);
        // Active while the page or a child has the focus. A dialog is a window of its own and
        // falls outside; the slots also ask _shortcutsBlocked, which covers the sheet.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, binding.action);
    }

    _arrange();
    _redraw();
}

// Also runs for a page that was never shown; Qt ignores the removal of a filter that was not
// installed.
SalesScreen::~SalesScreen()
{
    // The listeners end with this object; the pending refocus dies with its timer.
    qApp->removeEventFilter(this);
}

// ---- shell ----

void SalesScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // A page is shown again each time it comes back into view. Without this flag every return
    // would add another set of listeners, and one sync would then start several loads.
    if (_started)
        return;
    _started = true;
    _startLoadData();
    _startLoadSettings();
    searchController->installEventFilter(this);
    SyncService::instance().dataVersionNotifier.listen(this, [this](int) { _onSyncUpdate(); });
    SettingsService::showProductPanelNotifier().listen(
        this, [this](bool show) { _onProductPanelSettingChanged(show); });
    SettingsService::languageNotifier().listen(this, [this](const QString&) { rebuild(); });
    // Sees every press on the page without taking it from the control underneath.
    qApp->installEventFilter(this);
    // The page also works without a navigator. The signal comes for changes away from this page
    // too; _focusSearchBar then finds another page current and does nothing.
    if (Navigator* nav = navigatorKey())
        connect(nav, &Navigator::pageChanged, this, [this] { _refocusSoon(); });
    QTimer::singleShot(0, this, &SalesScreen::_focusSearchBar);
}

void SalesScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    // _arrange replaces the whole layout of the body, so it runs only when the width crosses
    // narrowBelow, not on each step of a drag. A width of exactly narrowBelow counts as wide.
    const bool narrow = width() < narrowBelow;
    if (narrow != _narrow) {
        _narrow = narrow;
        _arrange();
    }
}

// Installed on the application, this sees the events of all its objects, so each case first checks
// that the watched one concerns this page. It only observes: no case returns true, so the event
// still reaches its target.
bool SalesScreen::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        // Presses inside dialogs over the screen are not counted: a dialog is no child of the screen.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && (widget == this || isAncestorOf(widget)) && !searchController->hasFocus())
            _startRefocusTimer();
        break;
    // A widget that takes typing keeps the focus; pulling it away would send the rest of the input
    // into the search field.
    case QEvent::FocusIn:
        if (watched == searchController)
            _onSearchFocusChanged(true);
        else if (auto* widget = qobject_cast<QWidget*>(watched);
                 widget && (widget == this || isAncestorOf(widget)) && !_takesText(widget))
            _refocusSoon(); // a button or the page itself never keeps the scanner's focus
        break;
    // Menus and dialogs count because they are windows; a ModalDialog counts even if it is not
    // one. The page's own window is left out, since hiding it does not bring the page back on top.
    case QEvent::Hide:
        // A dialog, sheet or menu over the screen has closed: the screen may be on top again.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && widget != window() && (widget->isWindow() || qobject_cast<ModalDialog*>(widget)))
            _refocusSoon(true);
        break;
    // After a switch back from another program the field has to be ready for the next scan.
    case QEvent::WindowActivate:
        if (watched == window())
            _refocusSoon();
        break;
    case QEvent::FocusOut:
        if (watched == searchController)
            _onSearchFocusChanged(false);
        break;
    default:
        break;
    }
    return Page::eventFilter(watched, event);
}

// Called by the language listener. A widget that keeps translated text needs its own step here, or
// it stays in the old language.
void SalesScreen::rebuild()
{
    _retranslateToolbar();
    _searchBar->retranslate();
    _noItems->setText(tr_(QStringLiteral("no_items_found")));
    _cartPanel->refresh();
    // Cards and suggestions show the currency symbol: paint them anew.
    _grid->viewport()->update();
    _searchBar->suggestionList()->viewport()->update();
    if (_sheet)
        _sheet->retranslate();
    _arrange();
    _redraw();
}

// Lays out the body in one of three forms: search bar above the cart, cart before products, or
// products before cart. It creates and deletes no panels, only the layout that holds them, so it
// can run again after any change of width or settings.
void SalesScreen::_arrange()
{
    const bool compact = isNarrowLayout();
    // A widget holds one layout at a time, so the old one must go before the next is installed.
    // Its widgets survive, because they are children of _body and not of the layout. On the first
    // call there is none, and deleting null does nothing.
    delete _body->layout();
    QBoxLayout* layout = nullptr;
    if (compact) {
        layout = new QVBoxLayout(_body);
        // Moves the bar out of the product panel, which is hidden below; left inside, it would
        // vanish with the panel.
        layout->addWidget(_searchBar);
        layout->addWidget(_cartPanel, 1);
        _productPanel->hide();
        _divider->hide();
        // setFixedWidth in the wide form pins both the minimum and the maximum. Both are released
        // here, or the cart would keep cartPanelWidth instead of filling the narrow page.
        _cartPanel->setMinimumWidth(0);
        _cartPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        // A row follows the reading direction: first is left, and right in Arabic.
        layout = new QHBoxLayout(_body);
        // Brings the search bar back to the top of the panel's column, above the grid. Qt takes it
        // out of the layout that held it before.
        static_cast<QBoxLayout*>(_productPanel->layout())->insertWidget(0, _searchBar);
        _cartPanel->setFixedWidth(cartPanelWidth);
        // In both orders the product panel alone has a stretch, so it takes all the width that the
        // fixed cart and the 1-pixel divider leave.
        if (cartOnLeft) {
            layout->addWidget(_cartPanel);
            layout->addWidget(_divider);
            layout->addWidget(_productPanel, 1);
        } else {
            layout->addWidget(_productPanel, 1);
            layout->addWidget(_divider);
            layout->addWidget(_cartPanel);
        }
        _productPanel->show();
        _divider->show();
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _searchBar->setCompact(compact);
    // Changing a widget's parent hides it, so the bar is shown explicitly after its move between
    // _body and the product panel.
    _searchBar->show();
    _cartPanel->show();
    // The wide form has the grid on the page itself, so an open sheet would only cover the same
    // products.
    if (!compact && _sheet)
        _sheet->dismiss();
}

// Pushes the page's state into the widgets. Call it after changing canGiveDiscount, canRefund,
// softKeyboardOn or what the models show; setting the members alone changes nothing on screen.
void SalesScreen::_redraw()
{
    // Runs on every keystroke: only what changed is touched, since restyling a button costs more
    // than the whole search.
    _toolbar->setDiscountShown(canGiveDiscount);
    _toolbar->setRefundShown(canRefund);
    _searchBar->setSoftKeyboardOn(softKeyboardOn);
    // The cast gives both branches of the conditional the common type QWidget*, which the compiler
    // cannot find by itself.
    _gridStack->setCurrentWidget(_gridModel->rowCount() == 0 ? static_cast<QWidget*>(_noItems) : _grid);
    _searchBar->updateSuggestions();
}

void SalesScreen::_startLoadData()
{
    runDetached(_loadData(), "SALES LOAD ERROR:");
}

void SalesScreen::_startLoadSettings()
{
    runDetached(_loadSettings(), "SALES SETTINGS ERROR:");
}

QCoro::Task<> SalesScreen::_loadData()
{
    QPointer self(this);
    ProductCatalogue products = co_await DatabaseHelper::instance().getCatalogue(shopId);
    if (!self)
        co_return;
    // The grid shows at once. On the first load, until the top sellers are counted, it starts with
    // the first products, which is what they are in a shop without sales; a reload (after a sale,
    // a sync) keeps the best sellers it shows in their places, so a tap meanwhile lands on the
    // card it was aimed at.
    QList<qint64> shownSellers;
    if (_dataLoads > 0)
        for (int i : std::as_const(topSellers))
            shownSellers.append(allProducts.id(i));
    allProducts = std::move(products);
    topSellers.clear();
    if (_dataLoads > 0) {
        for (qint64 id : std::as_const(shownSellers))
            if (const qsizetype i = allProducts.indexOf(id); i >= 0)
                topSellers.append(int(i));
    } else {
        for (int i = 0; i < std::min<qsizetype>(allProducts.size(), kTopSellerCount); ++i)
            topSellers.append(i);
    }
    _search.rebuild(allProducts);
    _cart->setCatalogue(allProducts);
    ++_catalogueLoads;
    _applySearch();
    _redraw();

    const QList<QVariantMap> sellers = co_await DatabaseHelper::instance().getTopSellingProducts(shopId);
    if (!self)
        co_return;
    topSellers.clear();
    for (const QVariantMap& row : sellers)
        if (const qsizetype i = allProducts.indexOf(row.value(QStringLiteral("id")).toLongLong()); i >= 0)
            topSellers.append(int(i));
    ++_dataLoads;
    if (searchQuery.isEmpty()) {
        _applySearch();
        _redraw();
    }
}

// Collects everything in locals first and applies it after the last await. If the page goes
// meanwhile, the answers are dropped.
QCoro::Task<> SalesScreen::_loadSettings()
{
    QPointer self(this);
    const bool left = co_await SettingsService::getCartOnLeft();
    if (!self)
        co_return;
    const bool panel = co_await SettingsService::getShowProductPanel();
    if (!self)
        co_return;
    auto& db = DatabaseHelper::instance();
    // Answers and keys belong together by position: answers[0] answers sell_due and becomes
    // canSellDue, answers[5] answers void_order and becomes canVoid. A further right needs a place
    // in both arrays, a higher loop bound and an assignment below.
    bool answers[6] = {};
    const char* keys[6] = {"sell_due", "zero_stock_sale", "give_discount",
                           "refund",   "management",      "void_order"};
    for (int i = 0; i < 6; ++i) {
        const QString role = SessionService::currentRole;
        const QString key = QString::fromLatin1(keys[i]);
        answers[i] = co_await db.hasPermission(shopId, role, key);
        if (!self)
            co_return;
    }
    // Nothing changes before all eight answers are in.
    cartOnLeft = left;
    showProductPanel = panel;
    canSellDue = answers[0];
    allowZeroStock = answers[1];
    canGiveDiscount = answers[2];
    canRefund = answers[3];
    canManage = answers[4];
    canVoid = answers[5];
    _cart->setAllowZeroStock(allowZeroStock);
    _cartPanel->setCanVoid(canVoid);
    _cartPanel->setCanSellDue(canSellDue);
    // The language has not changed, but the toolbar takes canManage through this call.
    _retranslateToolbar();
    ++_settingsLoads;
    _arrange();
    _redraw();
}

bool SalesScreen::_isTopRoute() const
{
    if (!isVisible())
        return false;
    if (Navigator* nav = navigatorKey(); nav && nav->isAncestorOf(this) && nav->currentPage() != this)
        return false;
    if (_sheet || ModalDialog::openOver(window()) || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return false;
    return true;
}

bool SalesScreen::_shortcutsBlocked() const
{
    return !_isTopRoute();
}

void SalesScreen::_startRefocusTimer()
{
    refocusTimer->start();
}

// Spin boxes are listed because the focus lies with the box itself, not with the line edit inside
// it.
bool SalesScreen::_takesText(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// Callers need no check of their own: the conditions are tested when the timer fires, not when it
// is set. With the page as context, the call is dropped if the page is destroyed first.
void SalesScreen::_refocusSoon(bool afterOwnWindow)
{
    // After the closing window has gone from the modal stack and the focus has settled.
    QTimer::singleShot(0, this, [this, afterOwnWindow] {
        // One of our own windows has just closed and none of ours is active: the cashier is back
        // at the counter window, whether or not the desktop hands it the activation.
        if (afterOwnWindow && !QApplication::activeWindow() && _isTopRoute())
            window()->activateWindow();
        _focusSearchBar();
    });
}

// Does nothing while something covers the page or the field already has the focus, so it can be
// called after any action.
void SalesScreen::_focusSearchBar()
{
    if (!_isTopRoute())
        return;
    if (!searchController->hasFocus())
        searchController->setFocus(Qt::OtherFocusReason);
}

// Losing the focus starts the delayed return, whatever took it; gaining it makes a pending return
// needless.
void SalesScreen::_onSearchFocusChanged(bool gained)
{
    if (!gained) {
        _startRefocusTimer();
        return;
    }
    refocusTimer->stop();
    // Focusing a text field can make the platform raise its on-screen keyboard, which would cover
    // the page of a cashier who uses a scanner. The flag is read again inside, since it may have
    // been switched on in the meantime.
    if (!softKeyboardOn) {
        // After the next frame, and only while the screen (the timer's context) still exists.
        QTimer::singleShot(0, this, [this] {
            if (!softKeyboardOn)
                _sendTextInput(false);
        });
    }
}

// Only asks the platform; softKeyboardOn stays as it is, so callers set it beforehand.
void SalesScreen::_sendTextInput(bool show)
{
    if (show)
        QGuiApplication::inputMethod()->show();
    else
        QGuiApplication::inputMethod()->hide();
}

// The host is chosen anew for each message, as the layout may have changed. If the cart has no
// child named cartLines, the page itself carries the toast.
void SalesScreen::_toast(const QString& message, int duration, bool error)
{
    if (!isVisible())
        return;
    // Over what the cashier can spare for two seconds: the product cards when they show, else the
    // cart's lines; never the pay buttons, the totals, the toolbar or the search field.
    QWidget* host = _productPanel->isVisible() ? static_cast<QWidget*>(_productPanel)
                                               : _cartPanel->findChild<QWidget*>(QStringLiteral("cartLines"));
    // The newest message replaces one still shown over the other host.
    for (auto* old : findChildren<QWidget*>(QStringLiteral("toast")))
        if (old->parentWidget() != host)
            old->deleteLater();
    showToast(host ? host : this, message, error ? FeedbackKind::Error : FeedbackKind::Normal, duration);
}

void SalesScreen::_buildToolbar()
{
    _toolbar = new SalesToolbar(this);
    connect(_toolbar, &SalesToolbar::discountPressed, this, &SalesScreen::_onDiscountPressed);
    connect(_toolbar, &SalesToolbar::refundPressed, this, &SalesScreen::_onRefundPressed);
    connect(_toolbar, &SalesToolbar::cashDrawerPressed, this, &SalesScreen::_onCashDrawerPressed);
    // The button shares its slot with F10, so both pass the same check in _shortcutsBlocked.
    connect(_toolbar, &SalesToolbar::paymentPressed, this, &SalesScreen::_startCompleteSale);
    connect(_toolbar, &SalesToolbar::managementChosen, this,
            [this] { runDetached(_openManagement(), "MANAGEMENT ERROR:"); });
    connect(_toolbar, &SalesToolbar::logoutChosen, this, &SalesScreen::_logout);
}

void SalesScreen::_retranslateToolbar()
{
    _toolbar->retranslate(canManage);
}

QCoro::Task<> SalesScreen::_showCashDrawer()
{
    // Nothing on the page is used after the wait, so no QPointer is needed.
    co_await CashDrawerDialog::show(this, shopId);
}

void SalesScreen::_onCashDrawerPressed()
{
    runDetached(_showCashDrawer(), "CASH DRAWER ERROR:");
}

// A hidden page skips the reload; after a visit to management _openManagement loads the data
// anyway.
void SalesScreen::_onSyncUpdate()
{
    if (isVisible())
        _startLoadData();
}

void SalesScreen::_onProductPanelSettingChanged(bool show)
{
    if (showProductPanel == show)
        return;
    showProductPanel = show;
    _arrange();
    _redraw();
}

QCoro::Task<> SalesScreen::_openManagement()
{
    QPointer self(this);
    // Asked again: the right may have been withdrawn since the screen loaded.
    const QString role = SessionService::currentRole;
    const QString key = QStringLiteral("management");
    const bool allowed = co_await DatabaseHelper::instance().hasPermission(shopId, role, key);
    if (!self)
        co_return;
    if (!allowed) {
        _toast(tr_(QStringLiteral("management_denied")));
        co_return;
    }
    Navigator* nav = navigatorKey();
    if (!nav)
        co_return;
    auto* hub = new ManagementScreen(shopId);
    // Resumes once the hub is left, so the two loads below pick up what was changed there.
    co_await nav->push(hub);
    if (!self)
        co_return;
    // Products, layout preferences and rights may have changed in the back office.
    _startLoadData();
    _startLoadSettings();
}

void SalesScreen::_logout()
{
    SessionService::currentShopId = QString();
    SessionService::currentUsername = QString();
    SessionService::currentRole = QString();
    // The sync's last run and clean-up go on after this screen is gone.
    runDetached(SyncService::instance().onLogout(), "LOGOUT ERROR:");
    if (Navigator* nav = navigatorKey())
        nav->pushAndRemoveUntil(new LoginScreen, noRoute);
}

// ---- product panel ----

void SalesScreen::_buildSearchBar()
{
    _searchBar = new ProductSearchBar(_suggestionModel, _body);
    // This is the bar's own field, not a second one; the focus handling and event filter work on
    // it through this pointer.
    searchController = _searchBar->field();
    connect(_searchBar, &ProductSearchBar::firstButtonPressed, this, &SalesScreen::_onFirstSearchButton);
    connect(_searchBar, &ProductSearchBar::scanPressed, this,
            [this] { runDetached(_scanBarcode(), "SCAN ERROR:"); });
    connect(_searchBar, &ProductSearchBar::keyboardPressed, this, &SalesScreen::_toggleSoftKeyboard);
    connect(_searchBar, &ProductSearchBar::clearPressed, this, &SalesScreen::_onClearSearch);
    connect(_searchBar, &ProductSearchBar::submitted, this, &SalesScreen::_onSearchSubmitted);
    connect(_searchBar, &ProductSearchBar::suggestionTapped, this, &SalesScreen::_onSuggestionTapped);
    // textChanged, unlike textEdited, also fires when code changes the text. That is why clear()
    // is enough elsewhere: searchQuery becomes empty and the top sellers return to the grid.
    connect(searchController, &QLineEdit::textChanged, this, &SalesScreen::_onSearchTextChanged);
}

void SalesScreen::_buildProductPanel()
{
    _productPanel = new QWidget(_body);
    _productPanel->setObjectName(QStringLiteral("productPanel"));
    auto* column = new QVBoxLayout(_productPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _gridStack = new QStackedWidget(_productPanel);
    _grid = new ProductGridView(7, _gridStack);
    _grid->setObjectName(QStringLiteral("productGrid"));
    _grid->setProducts(_gridModel);
    _grid->setContentsMargins(8, 0, 8, 8);
    _noItems = new QLabel(tr_(QStringLiteral("no_items_found")), _gridStack);
    _noItems->setObjectName(QStringLiteral("noItemsFound"));
    _noItems->setAlignment(Qt::AlignCenter);
    _gridStack->addWidget(_grid);
    _gridStack->addWidget(_noItems);
    // A tap starts a separate coroutine, so the grid stays usable while the cart looks up the
    // product.
    connect(_grid, &ProductGridView::productTapped, this,
            [this](const QVariantMap& row) { runDetached(_addToCart(row), "CART ERROR:"); });
    column->addWidget(_searchBar);
    column->addWidget(_gridStack, 1);
}

// Turns searchQuery into lists of positions in allProducts and hands them to the two models. It
// does not touch the widgets, so _redraw has to follow to switch the empty notice and the
// suggestions.
void SalesScreen::_applySearch()
{
    // An empty field shows the top sellers; a query of blanks still matches names with blanks.
    if (searchQuery.isEmpty()) {
        _gridModel->show(&allProducts, topSellers);
        _suggestionModel->show(&allProducts, {});
        return;
    }
    ProductSearch::Result result = _search.search(searchQuery);
    _gridModel->show(&allProducts, std::move(result.grid));
    _suggestionModel->show(&allProducts, std::move(result.suggestions));
}

void SalesScreen::_onSearchTextChanged(const QString& text)
{
    if (text == searchQuery)
        return;
    searchQuery = text;
    _applySearch();
    _redraw();
}

// In the compact form the grid is hidden, so the button opens the products as a sheet; otherwise
// it empties the field.
void SalesScreen::_onFirstSearchButton()
{
    if (_searchBar->isCompact()) {
        _showProductBottomSheet();
        return;
    }
    searchController->clear();
}

void SalesScreen::_onClearSearch()
{
    searchController->clear();
    _focusSearchBar();
}

void SalesScreen::_onSuggestionTapped(const QVariantMap& row)
{
    // The suggestions close under the pointer: the second half of a double tap must not add the
    // product card that comes up there.
    ignoreRestOfDoubleClick(this);
    runDetached(_addToCart(row), "CART ERROR:");
    searchController->clear();
    softKeyboardOn = false;
    _redraw();
    _sendTextInput(false);
    _focusSearchBar();
}

void SalesScreen::_onSearchSubmitted()
{
    // Taken and cleared the moment Enter arrives: a wedge scanner may type the next code while
    // this one is still being looked up.
    const QString text = searchController->text();
    searchController->clear();
    runDetached(_submitAndRefocus(text), "BARCODE ERROR:");
}

// Some paths of _handleBarcodeSubmit return without asking for the focus, such as a failed lookup,
// so it is requested here. The text is taken by value because the caller's string is gone after
// the first wait.
QCoro::Task<> SalesScreen::_submitAndRefocus(QString text)
{
    QPointer self(this);
    co_await _handleBarcodeSubmit(text);
    if (self)
        _focusSearchBar();
}

// Looks up typed and scanned codes in three places: the loaded index by code, the database by
// barcode, then the index by name. The first hit wins, so a text that is both a code and a name
// counts as the code.
QCoro::Task<> SalesScreen::_handleBarcodeSubmit(QString text)
{
    QPointer self(this);
    const QString code = text.trimmed();
    if (code.isEmpty())
        co_return;
    // What the cashier typed comes back when the code names nothing yet: only into an empty
    // field, never over a code typed since.
    auto giveBack = [this, &text] {
        // setText fires textChanged, so the grid and suggestions search for the text again. If
        // "tea" was submitted and "59" has been typed since, the field keeps "59".
        if (searchController->text().isEmpty())
            searchController->setText(text);
    };

    std::optional<QVariantMap> product;
    // A hit here needs no database call; the database is asked for codes that the loaded catalogue
    // does not yield.
    if (const int i = _search.findByCode(code); i >= 0)
        product = allProducts.row(i);
    if (!product) {
        // A failed lookup does not prove that the product is missing, so the text goes back to the
        // field without the "not found" message.
        try {
            product = co_await DatabaseHelper::instance().getProductByBarcode(shopId, code);
        } catch (...) {
            if (self)
                giveBack();
            co_return;
        }
        if (!self)
            co_return;
    }
    if (!product) {
        bool ambiguous = false;
        // If the name is ambiguous, no product is picked: the text returns and the cashier can
        // choose or type on.
        if (const int i = _search.findByName(code, &ambiguous); i >= 0) {
            product = allProducts.row(i);
        } else if (ambiguous) {
            _focusSearchBar();
            giveBack();
            co_return;
        }
    }

    // Reached only when the text is not given back. The on-screen keyboard is put away now, while
    // the early returns above leave it for further typing.
    softKeyboardOn = false;
    _redraw();
    _sendTextInput(false);
    if (!product) {
        _focusSearchBar();
        _toast(tr_(QStringLiteral("product_not_found")) + QStringLiteral(" (\"") + code +
                   QStringLiteral("\")"),
               2000, true);
        co_return;
    }
    const qint64 id = product->value(QStringLiteral("id")).toLongLong();
    // Comparing quantities shows whether the add took effect. Going from 2 to 3 brings the "added"
    // message; if the cart refuses and it stays 2, that message is left out and does not replace
    // the stock warning.
    const qint64 before = _cart->quantityOf(id);
    co_await _addToCart(*product);
    if (!self)
        co_return;
    _focusSearchBar();
    if (_cart->quantityOf(id) > before)
        _toast(product->value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                   tr_(QStringLiteral("added_to_cart")),
               1200);
}

// The scanned code goes straight to the lookup and enters the search field only if
// _handleBarcodeSubmit gives it back.
QCoro::Task<> SalesScreen::_scanBarcode()
{
    QPointer self(this);
    const std::optional<QString> scanned = co_await BarcodeScannerDialog::scan(this);
    if (!self || !scanned)
        co_return;
    const QString code = scanned->trimmed();
    if (!code.isEmpty())
        co_await _handleBarcodeSubmit(code);
}

// One sheet at a time. It shares _gridModel with the hidden grid, so it shows the hits of the
// current query.
void SalesScreen::_showProductBottomSheet()
{
    if (_sheet)
        return;
    _sheet = new ProductSheet(_gridModel, this);
    connect(_sheet, &ProductSheet::productTapped, this,
            [this](const QVariantMap& row) { runDetached(_addToCart(row), "CART ERROR:"); });
    // The focus waits for the event loop, because _isTopRoute refuses it for as long as _sheet is
    // set.
    connect(_sheet, &ProductSheet::dismissed, this,
            [this] { QTimer::singleShot(0, this, &SalesScreen::_focusSearchBar); });
}

void SalesScreen::_toggleSoftKeyboard()
{
    // The flag changes before the focus moves: _onSearchFocusChanged reads it when the field gains
    // the focus and would otherwise hide the keyboard just asked for.
    softKeyboardOn = !softKeyboardOn;
    _redraw();
    if (softKeyboardOn) {
        // The field asks for a text keyboard only when it gains the focus anew.
        searchController->clearFocus();
        QTimer::singleShot(0, this, [this] {
            searchController->setFocus(Qt::OtherFocusReason);
            _sendTextInput(true);
        });
    } else {
        _sendTextInput(false);
        _focusSearchBar();
    }
}

// ---- shortcuts and pay buttons ----

void SalesScreen::_startCompleteSale()
{
    // An empty cart is not stopped here, unlike in the two quick payments below.
    if (!_shortcutsBlocked())
        runDetached(_completeSale(), "SALE ERROR:");
}

void SalesScreen::_startQuickCash()
{
    if (!_shortcutsBlocked() && !_cart->isEmpty())
        runDetached(_quickComplete(QStringLiteral("cash")), "SALE ERROR:");
}

void SalesScreen::_startQuickCard()
{
    if (!_shortcutsBlocked() && !_cart->isEmpty())
        runDetached(_quickComplete(QStringLiteral("card")), "SALE ERROR:");
}

// ---- cart ----

void SalesScreen::_buildCartPanel()
{
    // The cart comes first because the panel is built on it. It receives the promotion lookup as a
    // function, called with a product id.
    _cart = new CartModel(
        [](qint64 productId) { return DatabaseHelper::instance().getPromotionForProduct(productId); }, this);
    _cartPanel = new CartPanel(_cart, shopId, _body);
    connect(_cart, &CartModel::stockRefused, this, [this](const QVariantMap& product, qint64 stock) {
        _toast(CartModel::stockWarningText(product, stock), 2000, true);
    });
    connect(_cartPanel, &CartPanel::message, this,
            [this](const QString& text, bool error) { _toast(text, 2000, error); });
    // Any method other than "card" is taken as cash. Going through the F11 and F12 slots gives the
    // panel's buttons the same checks for a covered page and an empty cart.
    connect(_cartPanel, &CartPanel::quickCompleteRequested, this, [this](const QString& method) {
        if (method == QLatin1String("card"))
            _startQuickCard();
        else
            _startQuickCash();
    });
    connect(_cartPanel, &CartPanel::completeSaleRequested, this, &SalesScreen::_startCompleteSale);
}

// The row is taken by value: a reference from a signal would not outlive the first wait.
QCoro::Task<> SalesScreen::_addToCart(QVariantMap row)
{
    QPointer self(this);
    const CartModel::AddResult result = co_await _cart->addToCart(std::move(row));
    // A line that could not be made because the screen went meanwhile ends without a refocus.
    if (self && result != CartModel::AddResult::Dropped)
        _focusSearchBar();
}

QCoro::Task<> SalesScreen::_showDiscountDialog()
{
    // Relies on the right read by _loadSettings and does not ask the database again, as
    // _openManagement does.
    if (!canGiveDiscount) {
        _toast(tr_(QStringLiteral("discount_no_permission")), 2000, true);
        co_return;
    }
    QPointer self(this);
    const DiscountDialog::Request request = DiscountDialog::requestFor(*_cart);
    const std::optional<QVariantMap> result = co_await DiscountDialog::ask(this, request);
    // No result means that no discount was given, and the cart stays as it was.
    if (self && result)
        _cart->applyDiscount(*result);
}

void SalesScreen::_onDiscountPressed()
{
    runDetached(_showDiscountDialog(), "DISCOUNT ERROR:");
}

QCoro::Task<> SalesScreen::_showRefundDialog()
{
    if (!canRefund) {
        _toast(tr_(QStringLiteral("perm_denied")) + QStringLiteral(" (") +
                   tr_(QStringLiteral("perm_refund")) + QStringLiteral(")"),
               2000, true);
        co_return;
    }
    QPointer self(this);
    auto* dialog = new RefundDialog(this, shopId, username);
    // The dialog deletes itself on closing, so its pointer must not be used after the wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await ModalDialog::showModal(dialog);
    // Refunds put stock back.
    if (self && isVisible())
        _startLoadData();
}

void SalesScreen::_onRefundPressed()
{
    runDetached(_showRefundDialog(), "REFUND ERROR:");
}
