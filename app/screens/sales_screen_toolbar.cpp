/*
 * Builds the row of sale actions and the menu, and reports presses as signals without acting on
 * them. The constructor sets up the strip, fills it through _button and ends with a first
 * retranslate, which also fills the menu. Later calls to retranslate renew the texts and rebuild
 * the menu for the user's rights, while the two setters hide or show single buttons.
 */
#include "screens/sales_screen_toolbar.h"

#include "services/app_translations.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using PosIcons::Glyph;

SalesToolbar::SalesToolbar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("salesToolbar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(6);

    _strip = new ToolStrip(this);
    _strip->setObjectName(QStringLiteral("toolbarScroll"));
    _strip->setFocusPolicy(Qt::NoFocus);
    _discountButton = _button(int(Glyph::Percent), "discountButton", &SalesToolbar::discountPressed);
    _refundButton = _button(int(Glyph::Undo), "refundButton", &SalesToolbar::refundPressed);
    _cashDrawerButton =
        _button(int(Glyph::CashRegister), "cashDrawerButton", &SalesToolbar::cashDrawerPressed);
    _paymentButton = _button(int(Glyph::Payments), "paymentButton", &SalesToolbar::paymentPressed, true);
    // The stretch takes up the spare width, so the buttons stay together at the leading end.
    _strip->addStretch();
    bar->addWidget(_strip, 1);

    _menuButton = new QToolButton(this);
    _menuButton->setObjectName(QStringLiteral("menuButton"));
    _menuButton->setIcon(PosIcons::icon(Glyph::Menu));
    _menuButton->setIconSize(QSize(22, 22));
    _menuButton->setFixedSize(40, 40);
    _menuButton->setAutoRaise(true);
    _menuButton->setFocusPolicy(Qt::NoFocus);
    _menu = new QMenu(_menuButton);
    _menu->setObjectName(QStringLiteral("salesMenu"));
    _menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px; }"));
    // The menu opens at the button's lower trailing corner: (40, 40) inside the button from left
    // to right, (0, 40) in a mirrored layout.
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        _menu->popup(_menuButton->mapToGlobal(
            QPoint(_menuButton->isRightToLeft() ? 0 : _menuButton->width(), _menuButton->height())));
    });
    bar->addWidget(_menuButton);
    // Starts without the management entry; it appears once retranslate is called with the right.
    retranslate(false);
}

// Needs _strip to exist already, since the new button is appended to it; call order is therefore
// the order on screen.
QPushButton* SalesToolbar::_button(int glyph, const char* objectName, void (SalesToolbar::*pressed)(),
                                   bool primary)
{
    auto* button = new QPushButton(this);
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(PosIcons::icon(Glyph(glyph), primary ? Theme::onAccent : QColor()));
    button->setIconSize(QSize(18, 18));
    button->setFixedHeight(40);
    // The search field keeps the focus for the scanner.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        primary ? QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold;"
                                 " border: none; border-radius: 8px; padding: 0 14px; }")
                      .arg(Theme::css(Theme::success), Theme::css(Theme::onAccent))
                : QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 8px;"
                                 " padding: 0 12px; background: palette(button); }"));
    connect(button, &QPushButton::clicked, this, pressed);
    _strip->addWidget(button);
    return button;
}

void SalesToolbar::retranslate(bool canManage)
{
    setButtonText(_discountButton, tr_(QStringLiteral("discount")));
    setButtonText(_refundButton, tr_(QStringLiteral("refund")));
    setButtonText(_cashDrawerButton, tr_(QStringLiteral("cash_drawer")));
    setButtonText(_paymentButton, QStringLiteral("F10  ") + tr_(QStringLiteral("payment")));
    setIconButtonTip(_menuButton, tr_(QStringLiteral("menu")));
    // Clearing deletes the actions the menu owns, and their connections with them, so both are
    // made again below. A pointer to an old action must not be kept across this call.
    _menu->clear();
    if (canManage) {
        QAction* management = _menu->addAction(tr_(QStringLiteral("management")));
        management->setObjectName(QStringLiteral("managementAction"));
        connect(management, &QAction::triggered, this, [this] {
            // Closed first: an entry run by an assistive tool's "press" leaves the menu open.
            _menu->hide();
            emit managementChosen();
        });
    }
    QAction* logout = _menu->addAction(tr_(QStringLiteral("logout")));
    logout->setObjectName(QStringLiteral("logoutAction"));
    connect(logout, &QAction::triggered, this, [this] {
        _menu->hide();
        emit logoutChosen();
    });
}

void SalesToolbar::setDiscountShown(bool shown)
{
    // Compared relative to the toolbar, because isVisible() is false for each child while the
    // toolbar itself is hidden and would not tell whether this button was switched off.
    if (_discountButton->isVisibleTo(this) != shown)
        _discountButton->setVisible(shown);
}

void SalesToolbar::setRefundShown(bool shown)
{
    if (_refundButton->isVisibleTo(this) != shown)
        _refundButton->setVisible(shown);
}
