/*
 * Builds the cart column of a selling screen and keeps it in step with a shared CartModel. Taps go
 * out as calls on the model or as signals to the owner, and no handler updates the widgets itself.
 * When the model emits changed, refresh() rereads it and rewrites texts, button states, rows and
 * totals. Clearing the cart and changing a quantity are coroutines that wait for a permission
 * lookup or a dialog, then check that the panel still exists before they go on.
 */
#include "screens/cart_panel.h"

#include "widgets/double_click_tail.h"
#include "widgets/elided_label.h"

#include "screens/quantity_dialog.h"
#include "services/app_translations.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/session_service.h"
#include "widgets/pos_icons.h"
#include "widgets/tool_strip.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Draws a disabled control faded, as the cart panel's buttons are.
void fadeWhenDisabled(QWidget* widget, qreal opacity)
{
    // An effect from an earlier call is reused, so a refresh just changes its opacity. The widget
    // owns the effect, and setGraphicsEffect deletes one of another kind that was there before.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(widget->isEnabled() ? 1.0 : opacity);
}

// The state must be set first, because the fade reads it back from the widget. With an opacity of
// 0.4, a disabled button is drawn at 0.4 and returns to 1.0 once enabled.
void setEnabledFaded(QWidget* widget, bool enabled, qreal opacity)
{
    widget->setEnabled(enabled);
    fadeWhenDisabled(widget, opacity);
}

// A payment button: icon, label and a small caption, in its own colour.
class PayButton : public QPushButton
{
public:
    PayButton(PosIcons::Glyph glyph, const QColor& colour, QString caption, QWidget* parent)
        : QPushButton(parent), _caption(std::move(caption))
    {
        // QPushButton takes its size hint from its own text and icon, both unset here, and not
        // from the layout inside it. This minimum gives the labels their room.
        setMinimumHeight(56);
        setAutoDefault(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }")
                          .arg(colour.name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 10, 4);
        row->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setPixmap(PosIcons::icon(glyph, Qt::white).pixmap(22, 22));
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        _label = new QLabel(this);
        _label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 14px;"));
        auto* small = new QLabel(_caption, this);
        small->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 200); font-size: 10px;"));
        column->addWidget(_label);
        column->addWidget(small);
        row->addStretch(1);
        row->addWidget(icon);
        row->addLayout(column);
        row->addStretch(1);
        // The labels lie on top of the button, so mouse events are let through them and a press
        // lands on the button itself.
        for (QLabel* part : {icon, _label, small})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The button's own text stays empty, so the accessible name is set here for screen readers.
    // Using setText instead would draw a second text behind the labels.
    void setLabel(const QString& text)
    {
        _label->setText(text);
        setAccessibleName(text);
    }
    QString label() const { return _label->text(); }

private:
    QLabel* _label;
    QString _caption;
};

// The button starts without text; _retranslate supplies it. Without danger an invalid QColor is
// passed, which leaves the icon's colour to PosIcons::icon.
QPushButton* actionButton(PosIcons::Glyph glyph, QWidget* parent, bool danger = false)
{
    auto* button = new QPushButton(parent);
    button->setMinimumHeight(42);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setIcon(PosIcons::icon(glyph, danger ? QColor(Qt::white) : QColor()));
    if (danger) {
        button->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; border: none;"
                                             " border-radius: 6px; font-weight: 600; }"));
    }
    return button;
}

} // namespace

// One cart line: name, discount tag, price × quantity, minus / quantity / plus and the net amount.
class CartRow : public QFrame
{
public:
    // Builds an empty row, which _refreshRows fills through showLine right after creating it. The
    // cart is held by plain pointer and must outlive the row.
    CartRow(CartModel* cart, QWidget* parent) : QFrame(parent), _cart(cart)
    {
        setObjectName(QStringLiteral("cartRow"));
        setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 6, 6);
        row->setSpacing(6);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        _name = new ElidedLabel(QString(), this, 2);
        _name->setObjectName(QStringLiteral("lineName"));
        _tag = new QLabel(this);
        _tag->setObjectName(QStringLiteral("discountTag"));
        _tag->setStyleSheet(QStringLiteral("background: #D32F2F; color: white; border-radius: 4px;"
                                           " padding: 0 4px; font-size: 10px;"));
        nameLine->addWidget(_name, 1);
        nameLine->addWidget(_tag, 0, Qt::AlignTop);
        _price = new QLabel(this);
        _price->setObjectName(QStringLiteral("linePrice"));
        _price->setTextFormat(Qt::PlainText);
        column->addLayout(nameLine);
        column->addWidget(_price);
        row->addLayout(column, 1);

        _minus = new QToolButton(this);
        _minus->setObjectName(QStringLiteral("minusButton"));
        _plus = new QToolButton(this);
        _plus->setObjectName(QStringLiteral("plusButton"));
        for (QToolButton* button : {_minus, _plus}) {
            button->setFixedSize(30, 30);
            button->setIconSize(QSize(16, 16));
            // Rows are created after CartPanel's constructor has cleared the focus policy of its
            // buttons, so they do it themselves. Otherwise a tap on minus could take the focus
            // from the search field.
            button->setFocusPolicy(Qt::NoFocus);
        }
        _minus->setIcon(PosIcons::icon(PosIcons::Glyph::Minus));
        _plus->setIcon(PosIcons::icon(PosIcons::Glyph::Plus));
        _quantity = new QLabel(this);
        _quantity->setObjectName(QStringLiteral("lineQuantity"));
        _quantity->setAlignment(Qt::AlignCenter);
        _quantity->setMinimumWidth(24);
        _net = new QLabel(this);
        _net->setObjectName(QStringLiteral("lineNet"));
        _net->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _net->setMinimumWidth(48);
        row->addWidget(_minus);
        row->addWidget(_quantity);
        row->addWidget(_plus);
        row->addWidget(_net);
        QObject::connect(_minus, &QToolButton::clicked, this, [this] {
            // A last unit takes its line away, and the next line moves up under the pointer: the
            // rest of a double tap must not take a unit of that one too.
            if (_index < _cart->lines().size() && _cart->lines()[_index].quantity < 2)
                ignoreRestOfDoubleClick(this);
            // The guard above has to come before this call, which can lead through changed to
            // _refreshRows and give this row another line. At quantity 1 the guard is set; at 2 it
            // is not, and a quick second tap still counts.
            _cart->decrementQty(_index);
        });
        QObject::connect(_plus, &QToolButton::clicked, this, [this] { _cart->incrementQty(_index); });
    }

    // Binds the row to the line at this index. Rows are reused for other lines, so each part that
    // can differ is set again, the tag's visibility and the translated tips included.
    void showLine(const CartItem& line, int index, bool selected)
    {
        _index = index;
        _name->setFullText(line.product.value(QStringLiteral("name")).toString());
        _tag->setText(tr_(QStringLiteral("discount")));
        setIconButtonTip(_minus, tr_(QStringLiteral("decrease_quantity")));
        setIconButtonTip(_plus, tr_(QStringLiteral("increase_quantity")));
        _tag->setVisible(line.itemDiscount() > 0.0);
        // A unit price of 250 and a quantity of 3 read as 250 × 3, in the form Money::format gives
        // the price. The net amount comes from discountedSubtotal, so it need not equal this
        // product.
        _price->setText(Money::format(line.unitPrice(), 0) + QStringLiteral(" \u00D7 ") +
                        QString::number(line.quantity));
        _quantity->setText(QString::number(line.quantity));
        _net->setText(Money::amount(line.discountedSubtotal(), 0));
        setProperty("selected", selected);
        const QString text =
            selected ? QStringLiteral("palette(highlighted-text)") : QStringLiteral("palette(text)");
        // The sheet is replaced as a whole, so deselecting also drops the highlighted text colour.
        // The background is tied to the row's object name because QLabel is a QFrame too and would
        // otherwise be painted as well.
        setStyleSheet(
            selected ? QStringLiteral("QFrame#cartRow { background: palette(highlight); border-radius: 8px; }"
                                      " QLabel#lineName, QLabel#linePrice, QLabel#lineQuantity,"
                                      " QLabel#lineNet { color: %1; }")
                           .arg(text)
                     : QStringLiteral("QFrame#cartRow { background: palette(base); border: 1px solid"
                                      " palette(midlight); border-radius: 8px; }"));
    }

protected:
    // A tap counts when the left button is released inside the row, so dragging out before letting
    // go cancels it. The base call may follow tapRow even if that led to a refresh, since surplus
    // rows are removed with deleteLater.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _cart->tapRow(_index);
        QFrame::mouseReleaseEvent(event);
    }

private:
    CartModel* _cart;
    // A position in _cart->lines() and not a lasting identity; showLine sets it again on each
    // refresh.
    int _index = 0;
    ElidedLabel* _name;
    QLabel* _tag;
    QLabel* _price;
    QToolButton* _minus;
    QToolButton* _plus;
    QLabel* _quantity;
    QLabel* _net;
};

CartPanel::CartPanel(CartModel* cart, QString shopId, QWidget* parent)
    : QFrame(parent), _cart(cart), _shopId(std::move(shopId))
{
    setObjectName(QStringLiteral("cartPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    _clear = actionButton(PosIcons::Glyph::DeleteSweep, this, true);
    _clear->setObjectName(QStringLiteral("clearButton"));
    _quantity = actionButton(PosIcons::Glyph::Edit, this);
    _quantity->setObjectName(QStringLiteral("quantityButton"));
    _delete = actionButton(PosIcons::Glyph::Close, this);
    _delete->setObjectName(QStringLiteral("deleteButton"));
    actions->addWidget(_clear, 1);
    actions->addWidget(_quantity, 1);
    actions->addWidget(_delete, 1);
    column->addLayout(actions);

    _linesView = new QStackedWidget(this);
    auto* empty = new QWidget(_linesView);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* cartIcon = new QLabel(empty);
    cartIcon->setPixmap(
        PosIcons::icon(PosIcons::Glyph::Cart, palette().color(QPalette::PlaceholderText)).pixmap(48, 48));
    _emptyText = new QLabel(empty);
    _emptyText->setObjectName(QStringLiteral("cartEmpty"));
    _emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(cartIcon, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(_emptyText);
    // _refreshRows picks the pages by number: this one becomes 0 and the scroll area 1, so the
    // order of the two addWidget calls matters.
    _linesView->addWidget(empty);
    auto* scroll = new QScrollArea(_linesView);
    scroll->setObjectName(QStringLiteral("cartLines"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(scroll);
    _rowsLayout = new QVBoxLayout(rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(6);
    // Takes the spare height and keeps a short cart at the top. It must stay the last item, with
    // the rows inserted ahead of it.
    _rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    _linesView->addWidget(scroll);
    column->addWidget(_linesView, 1);

    auto* totals = new QGridLayout;
    totals->setVerticalSpacing(4);
    // The label pointers are taken by reference, so the lambda fills the panel's members. Captions
    // stay empty until _retranslate runs, and amounts until _refreshTotals does.
    auto makeRow = [this, totals](int row, const char* name, QLabel*& caption, QLabel*& value) {
        caption = new QLabel(this);
        value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(name));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totals->addWidget(caption, row, 0);
        // Placed by the layout, which mirrors its alignment: a label's own alignment follows its
        // text, and a number reads left to right in any language.
        totals->addWidget(value, row, 1, Qt::AlignRight | Qt::AlignVCenter);
    };
    makeRow(0, "subtotalValue", _subtotalCaption, _subtotal);
    makeRow(1, "taxValue", _taxCaption, _tax);
    makeRow(2, "discountValue", _discountCaption, _discount);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    // Takes grid row 3 across both columns, which is why the total goes to row 4.
    totals->addWidget(divider, 3, 0, 1, 2);
    makeRow(4, "totalValue", _totalCaption, _total);
    for (QLabel* big : {_totalCaption, _total}) {
        QFont font = big->font();
        font.setPointSize(18);
        font.setBold(true);
        big->setFont(font);
    }
    // The amounts' column takes the spare width, so they sit at the far edge in either direction.
    totals->setColumnStretch(1, 1);
    column->addLayout(totals);

    auto* pay = new QHBoxLayout;
    pay->setSpacing(6);
    // These three members are typed as QPushButton but must be created as PayButton, because
    // _retranslate casts them without a check.
    _cash = new PayButton(PosIcons::Glyph::Cash, QColor(0x2E, 0xA0, 0x43), QStringLiteral("F12"), this);
    _cash->setObjectName(QStringLiteral("cashButton"));
    _card = new PayButton(PosIcons::Glyph::Card, QColor(0x2D, 0x6C, 0xDF), QStringLiteral("F11"), this);
    _card->setObjectName(QStringLiteral("cardButton"));
    _due = new PayButton(PosIcons::Glyph::Due, QColor(0xE0, 0x8A, 0x00), QStringLiteral("DUE"), this);
    _due->setObjectName(QStringLiteral("dueButton"));
    pay->addWidget(_cash, 1);
    pay->addWidget(_card, 1);
    pay->addWidget(_due, 1);
    column->addLayout(pay);

    // The returned Task is dropped: a QCoro task starts at once and runs on without its handle. An
    // exception would find no receiver here, so _handleClearTap catches those of its lookup
    // itself.
    connect(_clear, &QPushButton::clicked, this, [this] { _handleClearTap(); });
    connect(_quantity, &QPushButton::clicked, this, [this] { _showQuantityDialog(); });
    connect(_delete, &QPushButton::clicked, _cart, &CartModel::deleteSelected);
    // The method strings are keys for the receiver and not display texts, so they are not
    // translated.
    connect(_cash, &QPushButton::clicked, this,
            [this] { emit quickCompleteRequested(QStringLiteral("cash")); });
    connect(_card, &QPushButton::clicked, this,
            [this] { emit quickCompleteRequested(QStringLiteral("card")); });
    connect(_due, &QPushButton::clicked, this, &CartPanel::completeSaleRequested);
    connect(_cart, &CartModel::changed, this, &CartPanel::refresh);
    // A click leaves the focus in the search field, where the scanner types.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setFocusPolicy(Qt::NoFocus);
    // Comes last because it writes to the labels and buttons created above.
    refresh();
}

// Governs the button's visibility only; _handleClearTap asks for the right again. Until this is
// called Clear stays hidden, as _canVoid starts false, whereas Due starts out shown.
void CartPanel::setCanVoid(bool canVoid)
{
    _canVoid = canVoid;
    refresh();
}

void CartPanel::setCanSellDue(bool canSellDue)
{
    _canSellDue = canSellDue;
    refresh();
}

void CartPanel::refresh()
{
    _retranslate();
    const bool hasLines = !_cart->isEmpty();
    const bool selected = _cart->selectedLine() != nullptr;
    // Rights decide whether a button is shown, the cart whether it is enabled. An empty cart
    // therefore leaves Cash and Card visible but faded.
    _clear->setVisible(_canVoid);
    setEnabledFaded(_clear, hasLines, 0.4);
    // These two act on the selected line, so a cart with lines but no selection leaves them
    // disabled while Clear and the payment buttons work.
    setEnabledFaded(_quantity, selected, 0.4);
    setEnabledFaded(_delete, selected, 0.4);
    _due->setVisible(_canSellDue);
    for (QPushButton* button : {_cash, _card, _due})
        setEnabledFaded(button, hasLines, 0.35);
    _refreshRows();
    _refreshTotals();
}

void CartPanel::_retranslate()
{
    _clear->setText(tr_(QStringLiteral("clear")));
    _quantity->setText(tr_(QStringLiteral("quantity")));
    _delete->setText(tr_(QStringLiteral("delete")));
    _emptyText->setText(tr_(QStringLiteral("cart_empty")));
    _subtotalCaption->setText(tr_(QStringLiteral("subtotal")));
    _taxCaption->setText(tr_(QStringLiteral("tax")));
    _discountCaption->setText(tr_(QStringLiteral("discount")));
    _totalCaption->setText(tr_(QStringLiteral("total")));
    static_cast<PayButton*>(_cash)->setLabel(tr_(QStringLiteral("cash")));
    static_cast<PayButton*>(_card)->setLabel(tr_(QStringLiteral("card")));
    static_cast<PayButton*>(_due)->setLabel(tr_(QStringLiteral("due")));
}

// Matches the number of rows to the number of lines, then binds them by position. If the middle
// one of three lines goes, the last widget is removed and the second one now shows what was the
// third line.
void CartPanel::_refreshRows()
{
    const QList<CartItem>& lines = _cart->lines();
    _linesView->setCurrentIndex(lines.isEmpty() ? 0 : 1);
    // Rows are reused: a row whose own button caused this change must not be deleted under it.
    while (_rows.size() > lines.size()) {
        CartRow* extra = _rows.takeLast();
        // Hidden and taken out of the layout at once, because deleteLater frees the row only when
        // control is back in the event loop.
        extra->hide();
        _rowsLayout->removeWidget(extra);
        extra->deleteLater();
    }
    while (_rows.size() < lines.size()) {
        auto* row = new CartRow(_cart, _rowsLayout->parentWidget());
        // The row count is the slot just before the stretch: with two rows, the new one goes to 2
        // and the stretch moves to 3.
        _rowsLayout->insertWidget(int(_rows.size()), row);
        row->show();
        _rows.append(row);
    }
    const auto selected = _cart->selectedIndex();
    for (int i = 0; i < lines.size(); ++i)
        _rows[i]->showLine(lines[i], i, selected == i);
}

void CartPanel::_refreshTotals()
{
    const CartTotals totals = _cart->totals();
    // Shown as the store will keep them, so the screen and the stored sale agree to the cent.
    _subtotal->setText(Money::amount(Money::roundCents(totals.subtotal), 2));
    _tax->setText(Money::amount(Money::roundCents(totals.tax), 2));
    _discount->setText(Money::amount(Money::roundCents(totals.discount), 2));
    // Rounded from the model's own total, not added up from the rounded figures above.
    _total->setText(Money::format(Money::roundCents(totals.total), 2));
}

QCoro::Task<> CartPanel::_handleClearTap()
{
    // The panel may be destroyed while the lookup runs. The pointer is null then, and members must
    // not be touched before it has been checked.
    QPointer self(this);
    bool allowed = false;
    try {
        // Asked afresh on every tap: the right may have been withdrawn since the screen loaded.
        allowed = co_await DatabaseHelper::instance().hasPermission(_shopId, SessionService::currentRole,
                                                                    QStringLiteral("void_order"));
    } catch (const std::exception& e) {
        // A failed lookup counts as no permission: the cart is left alone and no toast is
        // requested. Nothing of the panel is used here, so this branch needs no check of self.
        qDebug().noquote() << "CART CLEAR ERROR:" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    if (allowed)
        _cart->clear();
    else
        emit message(tr_(QStringLiteral("void_order_denied")), false);
}

QCoro::Task<> CartPanel::_showQuantityDialog()
{
    const CartItem* line = _cart->selectedLine();
    // The line pointer is used only up to the dialog call, since the cart may change while the
    // dialog is open. The key is a copy kept for afterwards.
    const auto key = _cart->selectedLineKey();
    if (!line || !key)
        co_return;
    QPointer self(this);
    const auto value = co_await QuantityDialog::ask(
        this, line->product.value(QStringLiteral("name")).toString(), line->quantity);
    // An empty value means the dialog gave no quantity, and the line then stays as it was.
    if (!self || !value)
        co_return;
    // Goes by key, so the change is meant for the line the dialog was opened for, even if the
    // selection has moved since.
    _cart->setQuantity(*key, *value);
}
