#include "cart_panel.h"

#include "app_translations.h"
#include "money.h"
#include "sales_icons.h"
#include "settings_service.h"
#include "theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor primaryColor()
{
    return Theme::isDark() ? Theme::seed.lighter(140) : Theme::seed;
}

QPushButton* actionButton(QWidget* parent, const char* objectName, bool danger)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedHeight(42);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(danger ? QStringLiteral("QPushButton { background: #D32F2F; color: white; border: none;"
                                                  " border-radius: 8px; font-weight: 600; }")
                                 : QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 8px;"
                                                  " background: palette(button); }"));
    return button;
}

// An icon, a label and a small caption, over a coloured button.
QPushButton* payButton(QWidget* parent, const char* objectName, const QString& color, const QString& caption)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedHeight(56);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }"
                                         " QLabel { color: white; background: transparent; }")
                              .arg(color));
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    auto* title = new QLabel(button);
    title->setObjectName(QStringLiteral("payLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* small = new QLabel(caption, button);
    small->setObjectName(QStringLiteral("payCaption"));
    small->setAlignment(Qt::AlignCenter);
    small->setStyleSheet(QStringLiteral("font-size: 10px;"));
    for (QLabel* label : {title, small}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }
    return button;
}

void setPayLabel(QPushButton* button, const QString& text)
{
    button->findChild<QLabel*>(QStringLiteral("payLabel"))->setText(text);
}

QLabel* totalsLabel(QWidget* parent, const char* objectName = nullptr)
{
    auto* label = new QLabel(parent);
    if (objectName)
        label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CartPanel::CartPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("cartPanel"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    _clear = actionButton(this, "clearCart", true);
    _quantity = actionButton(this, "quantityButton", false);
    _delete = actionButton(this, "deleteLine", false);
    for (QPushButton* button : {_clear, _quantity, _delete})
        actions->addWidget(button, 1);
    column->addLayout(actions);

    _linesStack = new QStackedWidget(this);
    _scroll = new QScrollArea(_linesStack);
    _scroll->setObjectName(QStringLiteral("cartLines"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _rows = new QWidget(_scroll);
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(6);
    _rowsLayout->addStretch(1);
    _scroll->setWidget(_rows);
    auto* empty = new QWidget(_linesStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(SalesIcons::icon(SalesIcons::Glyph::Inventory, QColor(0x9A, 0xA0, 0xAC)).pixmap(40, 40));
    emptyIcon->setAlignment(Qt::AlignCenter);
    _emptyText = new QLabel(empty);
    _emptyText->setObjectName(QStringLiteral("cartEmpty"));
    _emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    emptyColumn->addWidget(_emptyText);
    emptyColumn->addStretch(1);
    _linesStack->addWidget(_scroll);
    _linesStack->addWidget(empty);
    column->addWidget(_linesStack, 1);

    auto* totals = new QFrame(this);
    totals->setProperty("role", QStringLiteral("card"));
    auto* grid = new QVBoxLayout(totals);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setSpacing(4);
    auto addRow = [&](QLabel*& label, QLabel*& value, const char* objectName, bool big) {
        auto* row = new QHBoxLayout;
        label = totalsLabel(totals);
        value = totalsLabel(totals, objectName);
        value->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
        if (big) {
            label->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
            value->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
        }
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(value);
        grid->addLayout(row);
    };
    addRow(_subtotalLabel, _subtotal, "cartSubtotal", false);
    addRow(_taxLabel, _tax, "cartTax", false);
    addRow(_discountLabel, _discount, "cartDiscount", false);
    auto* rule = new QFrame(totals);
    rule->setFrameShape(QFrame::HLine);
    grid->addWidget(rule);
    addRow(_totalLabel, _total, "cartTotal", true);
    column->addWidget(totals);

    auto* pay = new QHBoxLayout;
    pay->setSpacing(6);
    _cash = payButton(this, "cashButton", QStringLiteral("#2EA043"), QStringLiteral("F12"));
    _card = payButton(this, "cardButton", QStringLiteral("#2D6CDF"), QStringLiteral("F11"));
    _due = payButton(this, "dueButton", QStringLiteral("#E08A00"), QStringLiteral("DUE"));
    for (QPushButton* button : {_cash, _card, _due})
        pay->addWidget(button, 1);
    column->addLayout(pay);

    connect(_clear, &QPushButton::clicked, this, &CartPanel::clearPressed);
    connect(_quantity, &QPushButton::clicked, this, &CartPanel::quantityPressed);
    connect(_delete, &QPushButton::clicked, this, &CartPanel::deletePressed);
    connect(_cash, &QPushButton::clicked, this, &CartPanel::cashPressed);
    connect(_card, &QPushButton::clicked, this, &CartPanel::cardPressed);
    connect(_due, &QPushButton::clicked, this, &CartPanel::duePressed);
    retranslate();
    setState(State{});
}

void CartPanel::retranslate()
{
    _clear->setText(tr_(QStringLiteral("clear")));
    _clear->setIcon(SalesIcons::icon(SalesIcons::Glyph::Close, Qt::white));
    _quantity->setText(tr_(QStringLiteral("quantity")));
    _delete->setText(tr_(QStringLiteral("delete")));
    _emptyText->setText(tr_(QStringLiteral("cart_empty")));
    _subtotalLabel->setText(tr_(QStringLiteral("subtotal")));
    _taxLabel->setText(tr_(QStringLiteral("tax")));
    _discountLabel->setText(tr_(QStringLiteral("discount")));
    _totalLabel->setText(tr_(QStringLiteral("total")));
    setPayLabel(_cash, tr_(QStringLiteral("cash")));
    setPayLabel(_card, tr_(QStringLiteral("card")));
    setPayLabel(_due, tr_(QStringLiteral("due")));
    setState(_state);
}

void CartPanel::_setEnabled(QPushButton* button, bool enabled, double disabledOpacity)
{
    button->setEnabled(enabled);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : disabledOpacity);
}

void CartPanel::setState(const State& state)
{
    _state = state;
    const bool hasLines = !state.lines.isEmpty();
    const bool selected = state.selectedIndex && *state.selectedIndex >= 0 && *state.selectedIndex < state.lines.size();
    _clear->setVisible(state.canVoid);
    _setEnabled(_clear, hasLines, 0.4);
    _setEnabled(_quantity, selected, 0.4);
    _setEnabled(_delete, selected, 0.4);
    _due->setVisible(state.canSellDue);
    for (QPushButton* button : {_cash, _card, _due})
        _setEnabled(button, hasLines, 0.35);

    // Rows go at once from the layout but are deleted later: one of them may be handling the
    // press that changed the cart.
    for (QWidget* row : _rowWidgets) {
        _rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    _rowWidgets.clear();
    for (int i = 0; i < state.lines.size(); ++i) {
        QWidget* row = _buildRow(i, state.lines[i], selected && *state.selectedIndex == i);
        _rowsLayout->insertWidget(i, row);
        _rowWidgets.append(row);
    }
    _linesStack->setCurrentIndex(hasLines ? 0 : 1);

    _subtotal->setText(Money::amount(state.totals.subtotal, 2));
    _tax->setText(Money::amount(state.totals.tax, 2));
    _discount->setText(Money::amount(state.totals.discount, 2));
    _total->setText(Money::format(state.totals.total, 2, SettingsService::currency()));
}

QWidget* CartPanel::rowAt(int index) const
{
    return index >= 0 && index < _rowWidgets.size() ? _rowWidgets[index] : nullptr;
}

QWidget* CartPanel::_buildRow(int index, const CartItem& line, bool selected)
{
    auto* row = new QFrame(_rows);
    row->setObjectName(QStringLiteral("cartRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setProperty("lineIndex", index);
    const QColor primary = primaryColor();
    const QString text = selected ? QStringLiteral("white") : QStringLiteral("palette(text)");
    row->setStyleSheet(selected ? QStringLiteral("QFrame#cartRow { background: %1; border-radius: 8px; }"
                                                 " QLabel { color: %2; }")
                                      .arg(primary.name(), text)
                                : QStringLiteral("QFrame#cartRow { background: palette(base); border: 1px solid"
                                                 " palette(mid); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 8, 6);
    layout->setSpacing(6);

    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    auto* name = new QLabel(row);
    name->setObjectName(QStringLiteral("lineName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    const QString fullName = line.product.value(QStringLiteral("name")).toString();
    // Two lines at most: the rest is cut with an ellipsis.
    const QFontMetrics fm(name->font());
    name->setText(fm.elidedText(fullName, Qt::ElideRight, 2 * 170));
    name->setMaximumHeight(fm.lineSpacing() * 2 + 2);
    nameRow->addWidget(name, 1);
    if (line.itemDiscount() > 0) {
        auto* tag = new QLabel(tr_(QStringLiteral("discount")), row);
        tag->setObjectName(QStringLiteral("discountTag"));
        tag->setStyleSheet(QStringLiteral("background: #D32F2F; color: white; border-radius: 4px; padding: 0 4px;"
                                          " font-size: 10px;"));
        nameRow->addWidget(tag, 0, Qt::AlignTop);
    }
    info->addLayout(nameRow);
    auto* price = new QLabel(SettingsService::currency() + Money::amount(line.unitPrice(), 0) +
                                 QStringLiteral(" \u00D7 ") + QString::number(line.quantity),
                             row);
    price->setObjectName(QStringLiteral("linePrice"));
    price->setTextFormat(Qt::PlainText);
    price->setStyleSheet(QStringLiteral("font-size: 11px;"));
    info->addWidget(price);
    layout->addLayout(info, 1);

    auto qtyButton = [&](const char* objectName, const QString& sign) {
        auto* button = new QToolButton(row);
        button->setObjectName(QLatin1String(objectName));
        button->setText(sign);
        button->setFixedSize(28, 28);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(selected ? QStringLiteral("QToolButton { color: white; border: 1px solid white;"
                                                        " border-radius: 14px; font-weight: bold; }")
                                       : QStringLiteral("QToolButton { border: 1px solid palette(mid);"
                                                        " border-radius: 14px; font-weight: bold; }"));
        return button;
    };
    auto* minus = qtyButton("minusButton", QStringLiteral("\u2212"));
    auto* quantity = new QLabel(QString::number(line.quantity), row);
    quantity->setObjectName(QStringLiteral("lineQuantity"));
    quantity->setAlignment(Qt::AlignCenter);
    quantity->setMinimumWidth(22);
    auto* plus = qtyButton("plusButton", QStringLiteral("+"));
    auto* net = new QLabel(Money::amount(line.discountedSubtotal(), 0), row);
    net->setObjectName(QStringLiteral("lineNet"));
    net->setMinimumWidth(48);
    net->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
    net->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(minus);
    layout->addWidget(quantity);
    layout->addWidget(plus);
    layout->addWidget(net);

    connect(minus, &QToolButton::clicked, this, [this, index] { emit decrementPressed(index); });
    connect(plus, &QToolButton::clicked, this, [this, index] { emit incrementPressed(index); });
    row->installEventFilter(this);
    return row;
}

bool CartPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("cartRow")) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* row = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint()))
            emit rowTapped(row->property("lineIndex").toInt());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
