#include "screens/sales_screen.h"

#include "services/app_translations.h"
#include "screens/barcode_scanner_dialog.h"
#include "services/cart_model.h"
#include "screens/cart_panel.h"
#include "services/database_helper.h"
#include "screens/discount_dialog.h"
#include "screens/login_screen.h"
#include "screens/management_screen.h"
#include "services/detached_task.h"
#include "widgets/modal_dialog.h"
#include "services/money.h"
#include "widgets/pos_icons.h"
#include "widgets/tool_strip.h"
#include "screens/product_grid_view.h"
#include "screens/product_list_model.h"
#include "screens/product_search_bar.h"
#include "screens/product_sheet.h"
#include "screens/product_suggestion_list.h"
#include "screens/refund_dialog.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"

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
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

using PosIcons::Glyph;

// The screen's short messages: one at a time, a 320-pixel box at the bottom left of a wide window,
// else across the bottom.
class SalesToast : public QFrame
{
public:
    SalesToast(QWidget* host, const QString& text, int duration, bool error) : QFrame(host)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("QFrame#toast { background: %1; border-radius: 8px; }"
                                     " QLabel { color: white; font-size: 13px; }")
                          .arg(error ? QStringLiteral("#D32F2F") : QStringLiteral("#323232")));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        _label = new QLabel(this);
        _label->setObjectName(QStringLiteral("toastText"));
        _label->setTextFormat(Qt::PlainText);
        _label->setWordWrap(true);
        _text = text;
        layout->addWidget(_label);
        host->installEventFilter(this);
        place();
        show();
        raise();
        QTimer::singleShot(duration, this, &QObject::deleteLater);
    }

    QString text() const { return _text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        auto* host = parentWidget();
        const bool wide = host->width() > 760;
        const int width = wide ? 320 : std::max(40, host->width() - 24);
        const int left = wide ? 16 : 12;
        // At most two lines, the second cut with an ellipsis.
        _label->ensurePolished();
        const QFontMetrics fm(_label->font());
        const int textWidth = width - 28;
        QString shown = _text;
        const int twoLines = fm.lineSpacing() * 2;
        if (fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, shown).height() > twoLines) {
            while (shown.size() > 1 && fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                                       shown + QStringLiteral("\u2026"))
                                               .height() > twoLines)
                shown.chop(1);
            shown += QStringLiteral("\u2026");
        }
        _label->setText(shown);
        const int textHeight =
            fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, shown).height();
        const int height = std::min(twoLines, textHeight) + 20;
        // Absolute coordinates: the same corner in every reading direction.
        setGeometry(left, host->height() - 12 - height, width, height);
    }

    QLabel* _label;
    QString _text;
};

QString moneyLine(const QString& labelKey, const QString& sign, double amount)
{
    return tr_(labelKey) + QStringLiteral(": ") + sign + SettingsService::currency() +
           Money::amount(amount, 2);
}

} // namespace

QCoro::Task<> SalesScreen::_detached(QCoro::Task<> task, const char* tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << tag << e.what();
    } catch (...) {
        qDebug().noquote() << tag << "unknown error";
    }
}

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
    _gridModel->showAll(&topSellers);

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
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, binding.action);
    }

    _arrange();
    _redraw();
}

SalesScreen::~SalesScreen()
{
    // The listeners end with this object; the pending refocus dies with its timer.
    qApp->removeEventFilter(this);
}

// ---- shell ----

void SalesScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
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
    QTimer::singleShot(0, this, &SalesScreen::_focusSearchBar);
}

void SalesScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    const bool narrow = width() < narrowBelow;
    if (narrow != _narrow) {
        _narrow = narrow;
        _arrange();
    }
}

bool SalesScreen::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        // Presses inside dialogs over the screen belong to their own windows and are not counted.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && (widget == this || isAncestorOf(widget)) && !searchController->hasFocus())
            _startRefocusTimer();
        break;
    case QEvent::FocusIn:
        if (watched == searchController)
            _onSearchFocusChanged(true);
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

void SalesScreen::_arrange()
{
    const bool compact = isNarrowLayout();
    delete _body->layout();
    QBoxLayout* layout = nullptr;
    if (compact) {
        layout = new QVBoxLayout(_body);
        layout->addWidget(_searchBar);
        layout->addWidget(_cartPanel, 1);
        _productPanel->hide();
        _divider->hide();
        _cartPanel->setMinimumWidth(0);
        _cartPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        // A row follows the reading direction: first is left, and right in Arabic.
        layout = new QHBoxLayout(_body);
        static_cast<QBoxLayout*>(_productPanel->layout())->insertWidget(0, _searchBar);
        _cartPanel->setFixedWidth(cartPanelWidth);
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
    _searchBar->show();
    _cartPanel->show();
    if (!compact && _sheet)
        _sheet->dismiss();
}

void SalesScreen::_redraw()
{
    // Runs on every keystroke: only what changed is touched, since restyling a button costs more
    // than the whole search.
    if (_discountButton->isVisibleTo(_toolbar) != canGiveDiscount)
        _discountButton->setVisible(canGiveDiscount);
    if (_refundButton->isVisibleTo(_toolbar) != canRefund)
        _refundButton->setVisible(canRefund);
    _searchBar->setSoftKeyboardOn(softKeyboardOn);
    _gridStack->setCurrentWidget(_gridModel->rowCount() == 0 ? static_cast<QWidget*>(_noItems) : _grid);
    _searchBar->updateSuggestions();
}

void SalesScreen::_startLoadData()
{
    _detached(_loadData(), "SALES LOAD ERROR:");
}

void SalesScreen::_startLoadSettings()
{
    _detached(_loadSettings(), "SALES SETTINGS ERROR:");
}

QCoro::Task<> SalesScreen::_loadData()
{
    QPointer self(this);
    auto products = co_await DatabaseHelper::instance().getProducts(shopId);
    if (!self)
        co_return;
    auto sellers = co_await DatabaseHelper::instance().getTopSellingProducts(shopId);
    if (!self)
        co_return;
    allProducts = std::move(products);
    topSellers = std::move(sellers);
    _search.rebuild(allProducts);
    _cart->setProducts(allProducts);
    ++_dataLoads;
    _applySearch();
    _redraw();
}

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
    if (_sheet || QApplication::activeModalWidget() || QApplication::activePopupWidget())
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

void SalesScreen::_focusSearchBar()
{
    if (!_isTopRoute())
        return;
    if (!searchController->hasFocus())
        searchController->setFocus(Qt::OtherFocusReason);
}

void SalesScreen::_onSearchFocusChanged(bool gained)
{
    if (!gained) {
        _startRefocusTimer();
        return;
    }
    refocusTimer->stop();
    if (!softKeyboardOn) {
        // After the next frame, and only while the screen (the timer's context) still exists.
        QTimer::singleShot(0, this, [this] {
            if (!softKeyboardOn)
                _sendTextInput(false);
        });
    }
}

void SalesScreen::_sendTextInput(bool show)
{
    if (show)
        QGuiApplication::inputMethod()->show();
    else
        QGuiApplication::inputMethod()->hide();
}

void SalesScreen::_toast(const QString& message, int duration, bool error)
{
    if (!isVisible())
        return;
    // The newest message replaces whatever the page shows.
    for (QWidget* host : {static_cast<QWidget*>(this), window()})
        for (auto* old : host->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
            old->deleteLater();
    for (auto* old : window()->findChildren<QWidget*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    new SalesToast(this, message, duration, error);
}

QPushButton* SalesScreen::_toolbarButton(int glyph, const QString& label, void (SalesScreen::*action)(),
                                         bool primary)
{
    auto* button = new QPushButton(label, _toolbar);
    button->setIcon(PosIcons::icon(Glyph(glyph), primary ? QColor(Qt::white) : QColor()));
    button->setIconSize(QSize(18, 18));
    button->setFixedHeight(40);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        primary ? QStringLiteral("QPushButton { background: #2EA043; color: white; font-weight: bold;"
                                 " border: none; border-radius: 8px; padding: 0 14px; }")
                : QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 8px;"
                                 " padding: 0 12px; background: palette(button); }"));
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void SalesScreen::_buildToolbar()
{
    _toolbar = new QFrame(this);
    _toolbar->setObjectName(QStringLiteral("salesToolbar"));
    _toolbar->setAutoFillBackground(true);
    _toolbar->setBackgroundRole(QPalette::Base);
    auto* bar = new QHBoxLayout(_toolbar);
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(6);

    auto* scroll = new QScrollArea(_toolbar);
    scroll->setObjectName(QStringLiteral("toolbarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFixedHeight(44);
    auto* strip = new QWidget(scroll);
    _toolbarButtons = new QHBoxLayout(strip);
    _toolbarButtons->setContentsMargins(0, 2, 0, 2);
    _toolbarButtons->setSpacing(6);

    _discountButton = _toolbarButton(int(Glyph::Percent), QString(), &SalesScreen::_onDiscountPressed);
    _discountButton->setObjectName(QStringLiteral("discountButton"));
    _refundButton = _toolbarButton(int(Glyph::Undo), QString(), &SalesScreen::_onRefundPressed);
    _refundButton->setObjectName(QStringLiteral("refundButton"));
    _cashDrawerButton =
        _toolbarButton(int(Glyph::CashRegister), QString(), &SalesScreen::_onCashDrawerPressed);
    _cashDrawerButton->setObjectName(QStringLiteral("cashDrawerButton"));
    _paymentButton = _toolbarButton(int(Glyph::Payments), QString(), &SalesScreen::_startCompleteSale, true);
    _paymentButton->setObjectName(QStringLiteral("paymentButton"));
    _toolbarButtons->addWidget(_discountButton);
    _toolbarButtons->addWidget(_refundButton);
    _toolbarButtons->addWidget(_cashDrawerButton);
    _toolbarButtons->addWidget(_paymentButton);
    _toolbarButtons->addStretch(1);
    scroll->setWidget(strip);
    bar->addWidget(scroll, 1);

    _menuButton = new QToolButton(_toolbar);
    _menuButton->setObjectName(QStringLiteral("menuButton"));
    _menuButton->setIcon(PosIcons::icon(Glyph::Menu));
    _menuButton->setIconSize(QSize(22, 22));
    _menuButton->setFixedSize(40, 40);
    _menuButton->setAutoRaise(true);
    _menuButton->setFocusPolicy(Qt::NoFocus);
    _menu = new QMenu(_menuButton);
    _menu->setObjectName(QStringLiteral("salesMenu"));
    _menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px; }"));
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        _menu->popup(_menuButton->mapToGlobal(
            QPoint(_menuButton->isRightToLeft() ? 0 : _menuButton->width(), _menuButton->height())));
    });
    bar->addWidget(_menuButton);
    _retranslateToolbar();
}

void SalesScreen::_retranslateToolbar()
{
    _discountButton->setText(tr_(QStringLiteral("discount")));
    _refundButton->setText(tr_(QStringLiteral("refund")));
    _cashDrawerButton->setText(tr_(QStringLiteral("cash_drawer")));
    _paymentButton->setText(QStringLiteral("F10  ") + tr_(QStringLiteral("payment")));
    setIconButtonTip(_menuButton, tr_(QStringLiteral("menu")));
    _menu->clear();
    if (canManage) {
        QAction* management = _menu->addAction(tr_(QStringLiteral("management")));
        management->setObjectName(QStringLiteral("managementAction"));
        connect(management, &QAction::triggered, this,
                [this] { runDetached(_openManagement(), "MANAGEMENT ERROR:"); });
    }
    QAction* logout = _menu->addAction(tr_(QStringLiteral("logout")));
    logout->setObjectName(QStringLiteral("logoutAction"));
    connect(logout, &QAction::triggered, this, &SalesScreen::_logout);
}

QCoro::Task<> SalesScreen::_showCashDrawer()
{
    QPointer self(this);
    const QDate today = QDate::currentDate();
    const QDateTime from(today, QTime(0, 0, 0));
    const QDateTime to(today, QTime(23, 59, 59));
    const QVariantMap summary = co_await DatabaseHelper::instance().getCashDrawerSummary(shopId, from, to);
    if (!self || !isVisible())
        co_return;
    auto* dialog = new ModalDialog(this);
    dialog->setObjectName(QStringLiteral("cashDrawerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTitle(tr_(QStringLiteral("cash_drawer_title")));
    QVBoxLayout* column = dialog->boxLayout();
    int at = 1;
    auto line = [&](const QString& key, const QString& entry, const QString& sign, const QString& style) {
        auto* label = new QLabel(moneyLine(key, sign, summary.value(entry).toDouble()), dialog->box());
        label->setObjectName(QStringLiteral("drawer_") + entry);
        label->setTextFormat(Qt::PlainText);
        if (!style.isEmpty())
            label->setStyleSheet(style);
        column->insertWidget(at++, label);
    };
    line(QStringLiteral("cash"), QStringLiteral("cash"), QString(), QString());
    if (summary.value(QStringLiteral("customer_payments")).toDouble() > 0)
        line(QStringLiteral("due_paid"), QStringLiteral("customer_payments"), QStringLiteral("+"),
             QStringLiteral("color: #2E7D32;"));
    line(QStringLiteral("card"), QStringLiteral("card"), QString(), QString());
    line(QStringLiteral("due"), QStringLiteral("due"), QString(), QString());
    auto* rule = new QFrame(dialog->box());
    rule->setFrameShape(QFrame::HLine);
    column->insertWidget(at++, rule);
    line(QStringLiteral("refunds"), QStringLiteral("refunds"), QStringLiteral("-"),
         QStringLiteral("color: #C62828;"));
    column->insertSpacing(at++, 4);
    line(QStringLiteral("net_cash"), QStringLiteral("net_cash"), QString(),
         QStringLiteral("font-weight: 700;"));
    QPushButton* close = dialog->addAction(tr_(QStringLiteral("close")), true);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    co_await ModalDialog::showModal(dialog);
}

void SalesScreen::_onCashDrawerPressed()
{
    _detached(_showCashDrawer(), "CASH DRAWER ERROR:");
}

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
    _detached(SyncService::instance().onLogout(), "LOGOUT ERROR:");
    if (Navigator* nav = navigatorKey())
        nav->pushAndRemoveUntil(new LoginScreen, noRoute);
}

// ---- product panel ----

void SalesScreen::_buildSearchBar()
{
    _searchBar = new ProductSearchBar(_suggestionModel, _body);
    searchController = _searchBar->field();
    connect(_searchBar, &ProductSearchBar::firstButtonPressed, this, &SalesScreen::_onFirstSearchButton);
    connect(_searchBar, &ProductSearchBar::scanPressed, this,
            [this] { _detached(_scanBarcode(), "SCAN ERROR:"); });
    connect(_searchBar, &ProductSearchBar::keyboardPressed, this, &SalesScreen::_toggleSoftKeyboard);
    connect(_searchBar, &ProductSearchBar::clearPressed, this, &SalesScreen::_onClearSearch);
    connect(_searchBar, &ProductSearchBar::submitted, this, &SalesScreen::_onSearchSubmitted);
    connect(_searchBar, &ProductSearchBar::suggestionTapped, this, &SalesScreen::_onSuggestionTapped);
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
    connect(_grid, &ProductGridView::productTapped, this,
            [this](const QVariantMap& row) { _detached(_addToCart(row), "CART ERROR:"); });
    column->addWidget(_searchBar);
    column->addWidget(_gridStack, 1);
}

void SalesScreen::_applySearch()
{
    // An empty field shows the top sellers; a query of blanks still matches names with blanks.
    if (searchQuery.isEmpty()) {
        _gridModel->showAll(&topSellers);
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
    _detached(_addToCart(row), "CART ERROR:");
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
    _detached(_submitAndRefocus(text), "BARCODE ERROR:");
}

QCoro::Task<> SalesScreen::_submitAndRefocus(QString text)
{
    QPointer self(this);
    co_await _handleBarcodeSubmit(text);
    if (self)
        _focusSearchBar();
}

QCoro::Task<> SalesScreen::_handleBarcodeSubmit(QString text)
{
    QPointer self(this);
    const QString code = text.trimmed();
    if (code.isEmpty())
        co_return;
    // What the cashier typed comes back when the code names nothing yet: only into an empty
    // field, never over a code typed since.
    auto giveBack = [this, &text] {
        if (searchController->text().isEmpty())
            searchController->setText(text);
    };

    std::optional<QVariantMap> product;
    if (const int i = _search.findByCode(code); i >= 0)
        product = allProducts[i];
    if (!product) {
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
        if (const int i = _search.findByName(code, &ambiguous); i >= 0) {
            product = allProducts[i];
        } else if (ambiguous) {
            _focusSearchBar();
            giveBack();
            co_return;
        }
    }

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

void SalesScreen::_showProductBottomSheet()
{
    if (_sheet)
        return;
    _sheet = new ProductSheet(_gridModel, this);
    connect(_sheet, &ProductSheet::productTapped, this,
            [this](const QVariantMap& row) { _detached(_addToCart(row), "CART ERROR:"); });
    connect(_sheet, &ProductSheet::dismissed, this,
            [this] { QTimer::singleShot(0, this, &SalesScreen::_focusSearchBar); });
}

void SalesScreen::_toggleSoftKeyboard()
{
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
    if (!_shortcutsBlocked())
        _detached(_completeSale(), "SALE ERROR:");
}

void SalesScreen::_startQuickCash()
{
    if (!_shortcutsBlocked() && !_cart->isEmpty())
        _detached(_quickComplete(QStringLiteral("cash")), "SALE ERROR:");
}

void SalesScreen::_startQuickCard()
{
    if (!_shortcutsBlocked() && !_cart->isEmpty())
        _detached(_quickComplete(QStringLiteral("card")), "SALE ERROR:");
}

// ---- cart ----

void SalesScreen::_buildCartPanel()
{
    _cart = new CartModel(
        [](qint64 productId) { return DatabaseHelper::instance().getPromotionForProduct(productId); }, this);
    _cartPanel = new CartPanel(_cart, shopId, _body);
    connect(_cart, &CartModel::stockRefused, this, [this](const QVariantMap& product, qint64 stock) {
        _toast(CartModel::stockWarningText(product, stock), 2000, true);
    });
    connect(_cartPanel, &CartPanel::message, this,
            [this](const QString& text, bool error) { _toast(text, 2000, error); });
    connect(_cartPanel, &CartPanel::quickCompleteRequested, this, [this](const QString& method) {
        if (method == QLatin1String("card"))
            _startQuickCard();
        else
            _startQuickCash();
    });
    connect(_cartPanel, &CartPanel::completeSaleRequested, this, &SalesScreen::_startCompleteSale);
}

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
    if (!canGiveDiscount) {
        _toast(tr_(QStringLiteral("discount_no_permission")), 2000, true);
        co_return;
    }
    QPointer self(this);
    const DiscountDialog::Request request = DiscountDialog::requestFor(*_cart);
    const std::optional<QVariantMap> result = co_await DiscountDialog::ask(this, request);
    if (self && result)
        _cart->applyDiscount(*result);
}

void SalesScreen::_onDiscountPressed()
{
    _detached(_showDiscountDialog(), "DISCOUNT ERROR:");
}

QCoro::Task<> SalesScreen::_showRefundDialog()
{
    if (!canRefund) {
        _toast(tr_(QStringLiteral("perm_denied")) + QStringLiteral(" (") + tr_(QStringLiteral("perm_refund")) +
                   QStringLiteral(")"),
               2000, true);
        co_return;
    }
    QPointer self(this);
    auto* dialog = new RefundDialog(this, shopId, username);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await ModalDialog::showModal(dialog);
    // Refunds put stock back.
    if (self && isVisible())
        _startLoadData();
}

void SalesScreen::_onRefundPressed()
{
    _detached(_showRefundDialog(), "REFUND ERROR:");
}
