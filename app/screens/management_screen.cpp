/*
 * Shows the back-office hub: a menu beside or over a content area that holds one screen at a time.
 * Choosing an entry stores its key and calls rebuild(), which makes new menus, swaps the content
 * if the key changed and then places the parts for the current width. Language changes, crossing
 * the width limit and the arrival of permissions go through the same rebuild(). The permission
 * flags are loaded once, after the first showing, and decide which gated entries the menus list.
 * Old menus are deleted later, while an old content screen is deleted at once.
 */
#include "screens/management_screen.h"

#include "screens/category_management_screen.h"
#include "screens/customer_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/expense_screen.h"
#include "screens/login_screen.h"
#include "screens/product_management_screen.h"
#include "screens/promotions_screen.h"
#include "screens/purchase_screen.h"
#include "screens/reporting_screen.h"
#include "screens/sales_list_screen.h"
#include "screens/settings_screen.h"
#include "screens/shop_info_screen.h"
#include "screens/users_security_screen.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using Glyph = PosIcons::Glyph;

namespace {

// The cover behind the drawer: a tap on it (outside the drawer) closes the drawer.
class DrawerCover : public QWidget
{
public:
    // The style sheet names this widget by its object name, so the dark tint does not spread to
    // the drawer panel and the menu inside it.
    DrawerCover(QWidget* parent, std::function<void()> onTap) : QWidget(parent), _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("drawerCover"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#drawerCover { background: rgba(0, 0, 0, 90); }"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press that a child leaves unhandled, such as one on the drawer's header, travels up to
        // this widget. Looking for a child at that position keeps such presses from closing the
        // drawer.
        if (!childAt(event->pos()))
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

QToolButton* barButton(QWidget* parent, const QString& objectName, Glyph glyph)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(PosIcons::icon(glyph));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setAutoRaise(true);
    // A press on the button leaves the keyboard focus where it was, for example in a field of the
    // content screen.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The menu in its order; the gated entries name the flag that shows them.
const ManagementScreen::Entry ManagementScreen::_entries[12] = {
    {"dashboard", "dashboard", int(Glyph::Dashboard), nullptr},
    {"sales_list", "sales_list", int(Glyph::Document), nullptr},
    {"products", "products", int(Glyph::Bag), nullptr},
    {"product_category", "product_category", int(Glyph::Category), nullptr},
    {"purchase", "purchase", int(Glyph::AddCart), &ManagementScreen::_canAddStock},
    {"expenses", "expenses", int(Glyph::Wallet), &ManagementScreen::_canManageExpenses},
    {"reporting", "reporting", int(Glyph::Chart), &ManagementScreen::_canViewReporting},
    {"customers_suppliers", "customers", int(Glyph::People), &ManagementScreen::_canSellDue},
    {"promotions", "promotions", int(Glyph::Heart), nullptr},
    {"users_security", "users_security", int(Glyph::Key), &ManagementScreen::_canManageUsers},
    {"settings", "settings", int(Glyph::Gear), nullptr},
    {"shop_info", "shop_info", int(Glyph::Shop), &ManagementScreen::_canEditShopInfo},
};

// Sets up the fixed frame: top bar, side panel, content area and drawer. The menus and the content
// are left to rebuild(), which needs all the layouts made here and is therefore called last.
ManagementScreen::ManagementScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("managementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("hubTopBar"));
    topBar->setFixedHeight(topBarHeight);
    auto* bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(4);
    _backButton = barButton(topBar, QStringLiteral("backButton"), Glyph::Back);
    // Looks up the navigator at the moment of the press and does nothing when there is none.
    connect(_backButton, &QToolButton::clicked, this, [] {
        if (Navigator* nav = navigatorKey())
            nav->pop();
    });
    _menuButton = barButton(topBar, QStringLiteral("menuButton"), Glyph::Menu);
    connect(_menuButton, &QToolButton::clicked, this, &ManagementScreen::_openDrawer);
    _title = new QLabel(topBar);
    _title->setObjectName(QStringLiteral("hubTitle"));
    _title->setProperty("role", QStringLiteral("title"));
    _title->setTextFormat(Qt::PlainText);
    _logoutButton = barButton(topBar, QStringLiteral("logoutButton"), Glyph::Logout);
    connect(_logoutButton, &QToolButton::clicked, this, &ManagementScreen::_logout);
    bar->addWidget(_backButton);
    bar->addWidget(_menuButton);
    bar->addWidget(_title);
    bar->addStretch(1);
    bar->addWidget(_logoutButton);
    column->addWidget(topBar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("menuPanel"));
    _panel->setFixedWidth(panelWidth);
    _panelLayout = new QVBoxLayout(_panel);
    _panelLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(_panel);
    _contentArea = new QWidget(this);
    _contentArea->setObjectName(QStringLiteral("contentArea"));
    _contentLayout = new QVBoxLayout(_contentArea);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the content all the width that the fixed-width panel does not take.
    body->addWidget(_contentArea, 1);
    column->addLayout(body, 1);

    // Belongs to no layout, so it can lie over the whole hub; _arrange() has to set its geometry
    // by hand.
    _drawer = new DrawerCover(this, [this] { _closeDrawer(); });
    _drawer->hide();
    _drawerPanel = new QWidget(_drawer);
    _drawerPanel->setObjectName(QStringLiteral("menuDrawer"));
    _drawerPanel->setAutoFillBackground(true);
    _drawerLayout = new QVBoxLayout(_drawerPanel);
    _drawerLayout->setContentsMargins(0, 0, 0, 0);

    SettingsService::languageNotifier().listen(this, [this](const QString&) { rebuild(); });
    rebuild();
}

ManagementScreen::~ManagementScreen() = default;

// The flag limits the permission query to the first showing; coming back to the hub keeps the
// flags already loaded.
void ManagementScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    if (_started)
        return;
    _started = true;
    runDetached(_loadPermissions(), "MANAGEMENT PERMISSIONS ERROR:");
}

void ManagementScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    // Only crossing the limit needs new menus and texts. Other size changes just move the parts,
    // which spares the rebuild while a window edge is dragged.
    const bool wide = width() >= wideFrom;
    if (wide != _wide)
        rebuild();
    else
        _arrange();
}

// Asks for the permissions one after another and stores them together at the end. If a query
// throws, none of the flags is changed and no rebuild takes place.
QCoro::Task<> ManagementScreen::_loadPermissions()
{
    QPointer self(this);
    // The order is tied to the assignments below by index: answers[3] belongs to "sell_due" and
    // sets _canSellDue. Both places must change together, along with the two array sizes and the
    // loop limit.
    static const char* const keys[6] = {"view_reporting", "manage_users",    "edit_shop_info",
                                        "sell_due",       "manage_expenses", "add_stock"};
    bool answers[6] = {};
    for (int i = 0; i < 6; ++i) {
        const QString role = SessionService::currentRole;
        const QString key = QString::fromLatin1(keys[i]);
        answers[i] = co_await DatabaseHelper::instance().hasPermission(shopId, role, key);
        // The hub may be closed during the query, and then neither shopId nor the flags exist any
        // more.
        if (!self)
            co_return;
    }
    // All six together, so the gated entries appear at once.
    _canViewReporting = answers[0];
    _canManageUsers = answers[1];
    _canEditShopInfo = answers[2];
    _canSellDue = answers[3];
    _canManageExpenses = answers[4];
    _canAddStock = answers[5];
    rebuild();
}

// Can be called any number of times: the menus are replaced, the drawer's header is made once and
// restyled, and the content screen is kept unless the selected key has changed.
void ManagementScreen::rebuild()
{
    _wide = width() >= wideFrom;
    _retranslate();
    _discard(_panelMenu);
    _panelMenu = _buildMenuList(false);
    _panelLayout->addWidget(_panelMenu, 1);
    // True only on the first call. The header is never removed, so the layout is not empty again
    // and the header stays above every later menu.
    if (_drawerLayout->count() == 0) {
        // The drawer's header: the dashboard icon and the hub's name.
        auto* header = new QWidget(_drawerPanel);
        header->setObjectName(QStringLiteral("drawerHeader"));
        header->setFixedHeight(96);
        header->setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(header);
        auto* icon = new QLabel(header);
        icon->setObjectName(QStringLiteral("drawerIcon"));
        auto* text = new QLabel(header);
        text->setObjectName(QStringLiteral("drawerTitle"));
        text->setTextFormat(Qt::PlainText);
        text->setProperty("role", QStringLiteral("title"));
        row->addWidget(icon);
        row->addWidget(text, 1);
        _drawerLayout->addWidget(header);
    }
    // Its colours follow the theme, which may have changed since it was built.
    if (auto* header = _drawerPanel->findChild<QWidget*>(QStringLiteral("drawerHeader")))
        header->setStyleSheet(QStringLiteral("QWidget#drawerHeader { background: %1; } QLabel { color: %2; }")
                                  .arg(Theme::css(Theme::accent()), Theme::css(Theme::onAccentFill())));
    if (auto* icon = _drawerPanel->findChild<QLabel*>(QStringLiteral("drawerIcon")))
        icon->setPixmap(PosIcons::icon(Glyph::Dashboard, Theme::onAccentFill()).pixmap(28, 28));
    if (auto* text = _drawerPanel->findChild<QLabel*>(QStringLiteral("drawerTitle")))
        text->setText(tr_(QStringLiteral("management")));
    _discard(_drawerMenu);
    _drawerMenu = _buildMenuList(true);
    _drawerLayout->addWidget(_drawerMenu, 1);
    // Creates or keeps the screen; the lines after it then pass the rebuild on, so a kept screen
    // takes over a new language too.
    _buildContent();
    if (auto* page = qobject_cast<Page*>(_content.data()))
        page->rebuild();
    else if (auto* label = qobject_cast<QLabel*>(_content.data()))
        label->setText(tr_(QStringLiteral("select_option")));
    _arrange();
}

// Hiding takes the old menu out of the layout's space at once, so it does not share the panel with
// its successor until it is deleted. Clearing the pointer makes a repeated call harmless.
void ManagementScreen::_discard(QPointer<QWidget>& menu)
{
    // Later, not now: the tap that asked for this rebuild comes from one of the menu's buttons.
    if (menu) {
        menu->hide();
        menu->deleteLater();
    }
    menu = nullptr;
}

void ManagementScreen::_retranslate()
{
    _title->setText(tr_(QStringLiteral("management")));
    setIconButtonTip(_backButton, tr_(QStringLiteral("back")));
    setIconButtonTip(_menuButton, tr_(QStringLiteral("menu")));
    setIconButtonTip(_logoutButton, tr_(QStringLiteral("logout")));
}

// Builds one complete menu for the current flags, language and selection. It is called twice per
// rebuild, because a widget has a single parent and the panel and the drawer each need their own.
QWidget* ManagementScreen::_buildMenuList(bool isDrawer)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(isDrawer ? QStringLiteral("drawerMenu") : QStringLiteral("panelMenu"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    for (const Entry& entry : _entries) {
        // A null pointer means the entry is listed for everyone; otherwise it points to the flag
        // to be read on this object. With _canAddStock false, "purchase" is skipped and "expenses"
        // follows "product_category".
        if (entry.shownWhen && !(this->*entry.shownWhen))
            continue;
        column->addWidget(_menuItem(entry.glyph, QString::fromLatin1(entry.key),
                                    tr_(QString::fromLatin1(entry.labelKey)), isDrawer, list));
    }
    // Takes up the spare height, so a short menu stays at the top instead of spreading its
    // entries.
    column->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// The highlight is fixed when the button is made, which is why a new selection needs a rebuild to
// move it.
QWidget* ManagementScreen::_menuItem(int glyph, const QString& key, const QString& label, bool isDrawer,
                                     QWidget* parent)
{
    const bool selected = key == _selectedKey;
    auto* item = new QToolButton(parent);
    item->setObjectName(QStringLiteral("menu_") + key);
    item->setProperty("menuKey", key);
    item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    item->setMinimumHeight(44);
    item->setIconSize(QSize(22, 22));
    item->setAutoRaise(!selected);
    // A plain push button (not checkable), so assistive tools offer "press" and the entry opens.
    item->setFocusPolicy(Qt::NoFocus);
    item->setIcon(PosIcons::icon(Glyph(glyph), selected ? Theme::onAccentFill() : QColor()));
    setButtonText(item, label);
    if (selected)
        item->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; color: %2; font-weight: 700;"
                           " border: none; border-radius: 8px; padding: 0 12px; text-align: left; }")
                .arg(Theme::css(Theme::accent()), Theme::css(Theme::onAccentFill())));
    else
        item->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 0 12px; }"));
    // Key and origin are captured by value, because the button outlives the loop that made it. The
    // origin tells _select() whether there is a drawer to close.
    connect(item, &QToolButton::clicked, this, [this, key, isDrawer] { _select(key, isDrawer); });
    return item;
}

// The key must be stored first, since both the menus' highlight and the content are derived from
// it in rebuild(). Choosing the current entry again keeps its screen and only refreshes it.
void ManagementScreen::_select(const QString& key, bool fromDrawer)
{
    _selectedKey = key;
    if (fromDrawer)
        _closeDrawer();
    rebuild();
}

// Brings the content area in line with the selected key and leaves exactly one widget in it.
void ManagementScreen::_buildContent()
{
    // Keeps the shown screen with its state when the rebuild came from a resize, a language change
    // or the permissions.
    if (_content && _contentKey == _selectedKey)
        return;
    if (_content) {
        _contentLayout->removeWidget(_content);
        // Gone at once: a load still running sees its screen gone and drops its result.
        delete _content.data();
    }
    // Remembers which key the widget was made for, also for the placeholder text, so that the
    // check above holds on the next call.
    _contentKey = _selectedKey;
    QWidget* screen = _createScreen(_selectedKey);
    // A label stands in when the key has no screen; rebuild() tells the two apart by type and only
    // renews the label's text.
    if (!screen) {
        auto* text = new QLabel(tr_(QStringLiteral("select_option")));
        text->setObjectName(QStringLiteral("selectOption"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        screen = text;
    }
    // The screens are made without a parent; from here on the content area owns them and deletes
    // them with the hub.
    screen->setParent(_contentArea);
    _contentLayout->addWidget(screen);
    screen->show();
    _content = screen;
}

// Maps a menu key to a new screen for this shop. The keys must match those in _entries letter for
// letter, as a mismatch shows the placeholder instead of failing.
QWidget* ManagementScreen::_createScreen(const QString& key)
{
    // One line per back-office screen; a key without one shows the "select an option" text.

    if (key == QLatin1String("sales_list"))
        return new SalesListScreen(shopId);

    if (key == QLatin1String("reporting"))
        return new ReportingScreen(shopId);

    if (key == QLatin1String("dashboard"))
        return new DashboardScreen(shopId);

    if (key == QLatin1String("products"))
        return new ProductManagementScreen(shopId);

    if (key == QLatin1String("product_category"))
        return new CategoryManagementScreen(shopId);

    if (key == QLatin1String("promotions"))
        return new PromotionsScreen(shopId);

    if (key == QLatin1String("settings"))
        return new SettingsScreen(shopId);

    if (key == QLatin1String("shop_info"))
        return new ShopInfoScreen(shopId);

    if (key == QLatin1String("customers_suppliers"))
        return new CustomerScreen(shopId);

    if (key == QLatin1String("expenses"))
        return new ExpenseScreen(shopId);

    if (key == QLatin1String("purchase"))
        return new PurchaseScreen(shopId);

    if (key == QLatin1String("users_security"))
        return new UsersSecurityScreen(shopId);

    // Every key of the menu has a line above, so this is reached for a selection that names no
    // entry, such as an empty one.
    return nullptr;
}

// Shows either the side panel or the menu button, depending on _wide, and sizes the drawer over
// the whole hub, top bar included. Widening the window also closes a drawer left open.
void ManagementScreen::_arrange()
{
    _panel->setVisible(_wide);
    _menuButton->setVisible(!_wide);
    if (_wide)
        _drawer->hide();
    _drawer->setGeometry(rect());
    // Leaves at least 56 pixels of the cover free to tap: a hub 400 wide gets the full 304, one
    // 320 wide gets 264. Below 56 the result is negative, which the last line raises to 0.
    const int drawerWidth = std::min(304, width() - 56);
    // In right-to-left layouts the drawer sits at the right edge: with a width of 400 it starts at
    // 96.
    const int x = isRightToLeft() ? width() - drawerWidth : 0;
    _drawerPanel->setGeometry(x, 0, std::max(0, drawerWidth), height());
}

void ManagementScreen::_openDrawer()
{
    if (_wide)
        return;
    // Sets the geometry before the drawer appears; raise() then puts it above the bar and the
    // content, which are its siblings.
    _arrange();
    _drawer->show();
    _drawer->raise();
}

void ManagementScreen::_closeDrawer()
{
    _drawer->hide();
}

// Empties the session fields before the sign-in page is created, so nothing shown from then on
// reads the former user or role.
void ManagementScreen::_logout()
{
    SessionService::currentShopId = QString();
    SessionService::currentUsername = QString();
    SessionService::currentRole = QString();
    // The sync's last run and clean-up go on after the hub is gone.
    runDetached(SyncService::instance().onLogout(), "LOGOUT ERROR:");
    // Replaces the whole stack rather than adding to it, so going back does not lead into the
    // closed session.
    if (Navigator* nav = navigatorKey())
        nav->resetTo(new LoginScreen);
}
