/*
 * Lets the user refund several lines of one sale together, each with its own quantity and unit
 * price. A click on a tile runs _selectSale, which rebuilds the price fields and cards and emits
 * chosen; the steppers and price fields afterwards emit changed. _itemQty, _itemPriceControllers
 * and _cardWidgets share the sale line's id as key, and refresh turns them into labels, button
 * states and the total. _priceOf is the one place where typed text becomes a number, so the
 * checks, the total and the writes agree. _confirm sends the chosen lines to the database one
 * after another and hands the outcome to _finishConfirm.
 */
#include "screens/refund_dialog_by_invoice.h"

#include "screens/refund_dialog.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/settings_service.h"
#include "services/store_values.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/notice.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QDateTime>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString bullet2 = QStringLiteral("  •  ");
const QString bullet3 = QStringLiteral("   •   ");

QString text(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// Reads the value as a double and rounds to the nearest integer, so 2.9999 counts as 3 and not as
// 2. A missing key or a value that is no number gives 0.
qint64 whole(const QVariantMap& row, const char* key)
{
    return qint64(std::llround(row.value(QLatin1String(key)).toDouble()));
}

} // namespace

RefundByInvoicePage::RefundByInvoicePage(QString shopId, QString username, QWidget* parent)
    : RefundPage(std::move(shopId), std::move(username), parent)
{
    setObjectName(QStringLiteral("refundByInvoice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _error = new Notice(this);
    layout->addWidget(_error);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("refundCards"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _cards = new QWidget(scroll);
    // _cards needs its column before setWidget, and _selectSale later reaches it through
    // _cards->layout().
    new QVBoxLayout(_cards);
    scroll->setWidget(_cards);
    // Only the cards scroll; the stretch gives them the spare height while the total and the
    // confirm button stay in view below.
    layout->addWidget(scroll, 1);
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(new QLabel(tr_(QStringLiteral("refund_total")), this));
    _totalLabel = new QLabel(this);
    _totalLabel->setObjectName(QStringLiteral("refundSaleTotal"));
    _totalLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    totalRow->addStretch(1);
    totalRow->addWidget(_totalLabel);
    layout->addLayout(totalRow);
    _confirmButton = new BusyButton(tr_(QStringLiteral("refund_confirm")), this);
    _confirmButton->setObjectName(QStringLiteral("refundSaleConfirm"));
    _confirmButton->setIcon(PosIcons::icon(PosIcons::Glyph::Undo, Theme::onAccentFill()));
    _confirmButton->setProperty("role", QStringLiteral("primary"));
    // _confirm is a coroutine and a click handler cannot await it, so it is started detached.
    connect(_confirmButton, &BusyButton::triggered, this,
            [this] { runDetached(_confirm(), "REFUND ERROR:"); });
    layout->addWidget(_confirmButton);
}

// A sale without an "items" entry gives an empty list, so callers can loop over the result without
// a check.
QList<QVariantMap> RefundByInvoicePage::_itemsOf(const QVariantMap& sale)
{
    QList<QVariantMap> items;
    for (const QVariant& item : sale.value(QStringLiteral("items")).toList())
        items.append(item.toMap());
    return items;
}

// One unit left on one line is enough for false: lines with 0 and 1 remaining keep the sale open.
// A sale without lines counts as fully refunded.
bool RefundByInvoicePage::_fullyRefunded(const QVariantMap& sale)
{
    for (const QVariantMap& line : _itemsOf(sale))
        if (whole(line, "remaining_qty") >= 1)
            return false;
    return true;
}

// A date that cannot be read gives an empty string, so the tile still appears, only without a
// time.
QString RefundByInvoicePage::_timeOf(const QVariantMap& sale)
{
    const QDateTime at = QDateTime::fromString(cutToMilliseconds(text(sale, "sale_date")), Qt::ISODateWithMs);
    return at.isValid() ? at.toString(QStringLiteral("HH:mm")) : QString();
}

// Matches a part of the invoice number or the customer name regardless of case, so " ann " finds
// "Joanna". A blank query keeps each sale, and the order of the input stays.
QList<QVariantMap> RefundByInvoicePage::_shownSales(const QList<QVariantMap>& sales, const QString& query)
{
    const QString wanted = query.trimmed().toLower();
    QList<QVariantMap> shown;
    for (const QVariantMap& sale : sales) {
        if (wanted.isEmpty() || text(sale, "invoice_number").toLower().contains(wanted) ||
            text(sale, "customer_name").toLower().contains(wanted))
            shown.append(sale);
    }
    return shown;
}

// Only appends to the column; whatever it already holds stays there.
void RefundByInvoicePage::fillList(QVBoxLayout* column, QWidget* parent, const QList<QVariantMap>& sales,
                                   const QString& query)
{
    const QList<QVariantMap> shown = _shownSales(sales, query);
    if (shown.isEmpty()) {
        auto* empty = new QLabel(tr_(QStringLiteral("refund_no_sales_today")), parent);
        empty->setObjectName(QStringLiteral("refundEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        return;
    }
    for (const QVariantMap& sale : shown)
        column->addWidget(_saleTile(sale, parent));
}

QWidget* RefundByInvoicePage::_saleTile(const QVariantMap& sale, QWidget* parent)
{
    const bool done = _fullyRefunded(sale);
    auto* tile = new QPushButton(parent);
    tile->setObjectName(QStringLiteral("saleEntry"));
    tile->setProperty("invoice", text(sale, "invoice_number"));
    tile->setAccessibleName(text(sale, "invoice_number"));
    tile->setMinimumHeight(56);
    // Push buttons in a QDialog are auto-default, so Enter in a text field could press a tile.
    // This switches that off.
    tile->setAutoDefault(false);
    auto* row = new QHBoxLayout(tile);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(text(sale, "invoice_number"), tile);
    // Plain text keeps a value with angle brackets from being taken for markup.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    QString second = text(sale, "customer_name") + bullet2 + _timeOf(sale);
    if (done)
        second += bullet2 + tr_(QStringLiteral("refund_fully_refunded"));
    auto* subtitle = new QLabel(second, tile);
    subtitle->setObjectName(QStringLiteral("saleEntryLine"));
    subtitle->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* total = new QLabel(RefundDialog::money(sale.value(QStringLiteral("total")).toDouble()), tile);
    total->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(total);
    // The labels lie on top of the button and would take its clicks, so they let the mouse
    // through. This has to run after the last label is made, the total included.
    for (auto* label : tile->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A finished sale is disabled and also gets no click handler, so it cannot become the
    // selection.
    if (done) {
        tile->setEnabled(false);
        auto* dim = new QGraphicsOpacityEffect(tile);
        dim->setOpacity(0.55);
        tile->setGraphicsEffect(dim);
    } else {
        // The sale is captured by value because the tile outlives the call. A click therefore
        // selects the sale as it was when the list was filled.
        connect(tile, &QPushButton::clicked, this, [this, sale] { _selectSale(sale); });
    }
    return tile;
}

QString RefundByInvoicePage::selectionTitle() const
{
    return _selectedSale ? text(*_selectedSale, "invoice_number") : QString();
}

// Drops the sale only. Its cards, fields and quantities remain until the next _selectSale replaces
// them; meanwhile refresh stops after the error notice, and _canConfirm is false.
void RefundByInvoicePage::clearSelection()
{
    _selectedSale.reset();
}

// Starts over for each choice, even of the same sale: the quantities go back to 0 and the prices
// to each line's maximum.
void RefundByInvoicePage::_selectSale(const QVariantMap& sale)
{
    // The fields go before the cards. Deleting a field takes it out of its card, whereas deleting
    // the cards first would destroy the fields with them and leave this map full of dangling
    // pointers.
    for (QLineEdit* field : std::as_const(_itemPriceControllers))
        delete field;
    _itemPriceControllers.clear();
    _itemQty.clear();
    _cardWidgets.clear();
    QLayout* column = _cards->layout();
    // takeAt hands the item over but a layout item does not own its widget, so both are deleted.
    // The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Quantities and fields are filled in first because _itemCard looks up its field by line id
    // and uses it without a null check.
    for (const QVariantMap& line : _itemsOf(sale)) {
        const qint64 id = whole(line, "id");
        _itemQty.insert(id, 0);
        auto* field =
            new QLineEdit(QString::number(line.value(QStringLiteral("max_unit_price")).toDouble(), 'f', 2));
        field->setAccessibleName(line.value(QStringLiteral("product_name")).toString() +
                                 QStringLiteral(" \u2014 ") + tr_(QStringLiteral("price")));
        _itemPriceControllers.insert(id, field);
    }
    for (const QVariantMap& line : _itemsOf(sale)) {
        QWidget* card = _itemCard(line, _cards);
        column->addWidget(card);
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
    }
    // The stretch pushes the cards to the top. The cast holds because the constructor gave _cards
    // a QVBoxLayout.
    static_cast<QVBoxLayout*>(column)->addStretch(1);
    // Set before chosen is emitted, so that whoever handles the signal already finds
    // hasSelection() true and the new title.
    _selectedSale = sale;
    emit chosen();
}

// Builds the card of one line and takes over the price field that _selectSale made for it.
// Quantity, note and button states stay blank here; refresh fills them in.
QWidget* RefundByInvoicePage::_itemCard(const QVariantMap& line, QWidget* parent)
{
    const qint64 id = whole(line, "id");
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("itemCard"));
    card->setProperty("role", QStringLiteral("card"));
    card->setProperty("lineId", id);
    auto* column = new QVBoxLayout(card);
    auto* name = new QLabel(text(line, "product_name"), card);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(name);
    auto* counts = new QLabel(tr_(QStringLiteral("refund_sold")) + QStringLiteral(": ") +
                                  QString::number(whole(line, "quantity")) + bullet3 +
                                  tr_(QStringLiteral("refund_already")) + QStringLiteral(": ") +
                                  QString::number(whole(line, "refunded_qty")) + bullet3 +
                                  tr_(QStringLiteral("refund_can_refund")) + QStringLiteral(": ") +
                                  QString::number(whole(line, "remaining_qty")),
                              card);
    counts->setWordWrap(true);
    column->addWidget(counts);
    QLineEdit* field = _itemPriceControllers.value(id);
    // Such a line gets no entry in _cardWidgets, which is how refresh knows to skip it. Having no
    // buttons, its quantity stays 0 and it is never written.
    if (whole(line, "remaining_qty") <= 0) {
        column->addWidget(new QLabel(tr_(QStringLiteral("refund_fully_refunded")), card));
        // The field stays owned by the card so it goes with it.
        field->setParent(card);
        field->hide();
        return card;
    }
    const qint64 remaining = whole(line, "remaining_qty");
    _CardWidgets widgets;
    auto* sideBySide = new QHBoxLayout;
    auto* stepper = new QVBoxLayout;
    stepper->addWidget(new QLabel(tr_(QStringLiteral("refund_qty")), card));
    auto* stepRow = new QHBoxLayout;
    widgets.minus = new QPushButton(PosIcons::icon(PosIcons::Glyph::Minus), QString(), card);
    widgets.minus->setObjectName(QStringLiteral("itemMinus"));
    setIconButtonTip(widgets.minus, tr_(QStringLiteral("refund_qty")) + QStringLiteral(" -"));
    widgets.quantity = new QLabel(card);
    widgets.quantity->setObjectName(QStringLiteral("itemQty"));
    widgets.plus = new QPushButton(PosIcons::icon(PosIcons::Glyph::Plus), QString(), card);
    widgets.plus->setObjectName(QStringLiteral("itemPlus"));
    setIconButtonTip(widgets.plus, tr_(QStringLiteral("refund_qty")) + QStringLiteral(" +"));
    // The handlers keep the quantity within 0 and the remaining units themselves, besides refresh
    // disabling the buttons at the ends. With 3 units remaining, plus stops at 3.
    connect(widgets.minus, &QPushButton::clicked, this, [this, id] {
        if (_itemQty.value(id) >= 1)
            _itemQty[id] -= 1;
        emit changed();
    });
    connect(widgets.plus, &QPushButton::clicked, this, [this, id, remaining] {
        if (_itemQty.value(id) < remaining)
            _itemQty[id] += 1;
        emit changed();
    });
    stepRow->addWidget(widgets.minus);
    stepRow->addWidget(widgets.quantity);
    stepRow->addWidget(widgets.plus);
    stepper->addLayout(stepRow);
    stepper->addStretch(1); // its label and buttons level with the price's label and field
    sideBySide->addLayout(stepper);
    auto* priceColumn = new QVBoxLayout;
    priceColumn->addWidget(new QLabel(tr_(QStringLiteral("refund_unit_price")), card));
    auto* priceRow = new QHBoxLayout;
    priceRow->addWidget(new QLabel(SettingsService::currencyNotifier().value(), card));
    field->setParent(card);
    field->setObjectName(QStringLiteral("itemPrice"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Connected after the field got its first text, so building the cards emits no changed.
    connect(field, &QLineEdit::textChanged, this, &RefundByInvoicePage::changed);
    priceRow->addWidget(field, 1);
    priceColumn->addLayout(priceRow);
    widgets.note = new QLabel(card);
    widgets.note->setObjectName(QStringLiteral("itemNote"));
    priceColumn->addWidget(widgets.note);
    sideBySide->addLayout(priceColumn, 1);
    column->addLayout(sideBySide);
    _cardWidgets.insert(id, widgets);
    return card;
}

// Redraws from the current state and leaves the price fields alone, so it emits no changed and can
// run in answer to that signal. The error is shown or cleared even without a selection.
void RefundByInvoicePage::refresh(const std::optional<QString>& error)
{
    _error->set(error ? std::optional(QStringLiteral("⚠  ") + *error) : std::nullopt);
    if (!_selectedSale)
        return;
    for (const QVariantMap& line : _itemsOf(*_selectedSale)) {
        const qint64 id = whole(line, "id");
        // Besides skipping finished lines, this guards the operator[] below, which would insert an
        // entry of null pointers for an unknown id.
        if (!_cardWidgets.contains(id))
            continue;
        const _CardWidgets& widgets = _cardWidgets[id];
        const qint64 quantity = _itemQty.value(id);
        widgets.quantity->setText(QString::number(quantity));
        widgets.minus->setEnabled(quantity >= 1);
        widgets.plus->setEnabled(quantity < whole(line, "remaining_qty"));
        // The note turns to the error colour for a bad price even at quantity 0, although such a
        // line does not hold up the confirm button.
        const bool valid = _priceValid(line);
        widgets.note->setText(tr_(QStringLiteral("refund_max_price")) + QStringLiteral(": ") +
                              RefundDialog::money(line.value(QStringLiteral("max_unit_price")).toDouble()));
        widgets.note->setProperty("error", !valid);
        widgets.note->setStyleSheet(valid ? QStringLiteral("color: palette(mid);")
                                          : QStringLiteral("color: %1;").arg(Theme::css(Theme::error)));
    }
    _totalLabel->setText(RefundDialog::money(_total()));
    _confirmButton->setBusy(_saving);
    _confirmButton->setEnabled(_canConfirm());
}

// Returns -1 for an unknown line and for text that is no amount. Callers test for a negative
// price, since 0 is a valid one.
double RefundByInvoicePage::_priceOf(qint64 lineId) const
{
    const QLineEdit* field = _itemPriceControllers.value(lineId);
    if (!field)
        return -1;
    return Numbers::parseAmount(field->text().trimmed()).value_or(-1);
}

// The half cent of tolerance is there because the field shows two decimals: a maximum of 3.336 is
// prefilled as 3.34, which is above it yet has to pass.
bool RefundByInvoicePage::_priceValid(const QVariantMap& line) const
{
    const double price = _priceOf(whole(line, "id"));
    return price >= 0 && price <= line.value(QStringLiteral("max_unit_price")).toDouble() + 0.005;
}

// Needs at least one line with a quantity, and a valid price on each such line. Quantities 2 and 0
// with a bad price on the second line still pass; a bad price on the first blocks the whole sale.
bool RefundByInvoicePage::_canConfirm() const
{
    if (!_selectedSale || _saving)
        return false;
    bool any = false;
    for (const QVariantMap& line : _itemsOf(*_selectedSale)) {
        if (_itemQty.value(whole(line, "id")) < 1)
            continue;
        if (!_priceValid(line))
            return false;
        any = true;
    }
    return any;
}

double RefundByInvoicePage::_total() const
{
    if (!_selectedSale)
        return 0;
    double sum = 0;
    for (const QVariantMap& line : _itemsOf(*_selectedSale)) {
        const qint64 id = whole(line, "id");
        const double price = _priceOf(id);
        const qint64 quantity = _itemQty.value(id);
        if (quantity < 1 || price < 0)
            continue;
        double amount = double(quantity) * price;
        // The last units of a line give back what is left of what was paid for it, as the store
        // writes them: their rounded unit prices may add up to a cent more.
        if (quantity >= whole(line, "remaining_qty") && line.contains(QStringLiteral("refundable_amount")))
            amount = std::min(amount, line.value(QStringLiteral("refundable_amount")).toDouble());
        sum += amount;
    }
    return Money::roundCents(sum);
}

QCoro::Task<> RefundByInvoicePage::_confirm()
{
    // The page can be destroyed while a write is awaited. This pointer then turns null, and the
    // code after each co_await asks it before touching a member.
    QPointer<RefundPage> self(this);
    if (!_startConfirm())
        co_return;
    // Copies of what the rest needs, because members cannot be read once the page is gone.
    const QString shop = _shopId;
    const QString user = _username;
    const auto reloadSales = reload;
    // Each line is written with what it holds when its turn comes; should the dialog go meanwhile,
    // the remaining lines keep the values they had last.
    struct Pending
    {
        qint64 id;
        qint64 quantity;
        double price;
    };
    // Lines at quantity 0 are listed too, as whether a line is skipped is decided only at its
    // turn.
    QList<Pending> pending;
    for (const QVariantMap& line : _itemsOf(*_selectedSale)) {
        const qint64 id = whole(line, "id");
        pending.append({id, _itemQty.value(id), _priceOf(id)});
    }
    double total = _total();
    std::optional<QString> failed;
    try {
        for (Pending& line : pending) {
            if (self) {
                line.quantity = _itemQty.value(line.id);
                line.price = _priceOf(line.id);
            }
            if (line.quantity < 1)
                continue;
            // The writes run one at a time. An exception ends the loop, so the lines after the
            // failing one are not sent.
            co_await DatabaseHelper::instance().refundSaleItem(shop, user, line.id, line.quantity,
                                                               line.price);
        }
        if (self)
            total = _total();
    } catch (const std::exception& failure) {
        // Only the text is kept here, because co_await is not allowed inside a catch block;
        // _finishConfirm is awaited after it.
        failed = errorText(failure);
    }
    const QString success =
        tr_(QStringLiteral("refund_success")) + QStringLiteral(": ") + RefundDialog::money(total);
    co_await _finishConfirm(self, reloadSales, failed, success);
}
