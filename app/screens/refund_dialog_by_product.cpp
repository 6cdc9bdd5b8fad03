/*
 * Refunds a quantity of one product without the user having to pick the sales it came from.
 * _buildGroups gathers the sale lines into one group per product with the newest line first, and
 * _allocate spreads a quantity over them in that order. A tile click or submit leads to
 * _selectGroup, which keeps a copy of the group and starts at quantity 1. Price check, total, rows
 * on screen and writes all derive their split from _allocate, so they agree. The single price
 * field serves all lines, but each line is charged at most its own maximum.
 */
#include "screens/refund_dialog_by_product.h"

#include "screens/refund_dialog.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/settings_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/notice.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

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

// Rounds to the nearest integer; a missing or non-numeric value gives 0.
qint64 whole(const QVariant& value)
{
    return qint64(std::llround(value.toDouble()));
}

// A sale without an "items" entry gives an empty list.
QList<QVariantMap> itemsOf(const QVariantMap& sale)
{
    QList<QVariantMap> items;
    for (const QVariant& item : sale.value(QStringLiteral("items")).toList())
        items.append(item.toMap());
    return items;
}

} // namespace

RefundByProductPage::RefundByProductPage(QString shopId, QString username, QWidget* parent)
    : RefundPage(std::move(shopId), std::move(username), parent)
{
    setObjectName(QStringLiteral("refundByProduct"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _error = new Notice(this);
    layout->addWidget(_error);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* innerColumn = new QVBoxLayout(inner);
    _counts = new QLabel(inner);
    _counts->setObjectName(QStringLiteral("refundProductCounts"));
    _counts->setWordWrap(true);
    innerColumn->addWidget(_counts);
    auto* sideBySide = new QHBoxLayout;
    auto* stepper = new QVBoxLayout;
    stepper->addWidget(new QLabel(tr_(QStringLiteral("refund_qty")), inner));
    auto* stepRow = new QHBoxLayout;
    _minus = new QPushButton(PosIcons::icon(PosIcons::Glyph::Minus), QString(), inner);
    _minus->setObjectName(QStringLiteral("refundProductMinus"));
    setIconButtonTip(_minus, tr_(QStringLiteral("refund_qty")) + QStringLiteral(" -"));
    _qtyLabel = new QLabel(inner);
    _qtyLabel->setObjectName(QStringLiteral("refundProductQty"));
    _qtyLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    _plus = new QPushButton(PosIcons::icon(PosIcons::Glyph::Plus), QString(), inner);
    _plus->setObjectName(QStringLiteral("refundProductPlus"));
    setIconButtonTip(_plus, tr_(QStringLiteral("refund_qty")) + QStringLiteral(" +"));
    // Neither handler checks a range. The limits come from refresh, which disables minus at 1 and
    // plus at the remaining units, so it has to run after each change of quantity.
    connect(_minus, &QPushButton::clicked, this, [this] { _changeQty(_qty - 1); });
    connect(_plus, &QPushButton::clicked, this, [this] { _changeQty(_qty + 1); });
    stepRow->addWidget(_minus);
    stepRow->addWidget(_qtyLabel);
    stepRow->addWidget(_plus);
    stepper->addLayout(stepRow);
    sideBySide->addLayout(stepper);
    auto* priceColumn = new QVBoxLayout;
    priceColumn->addWidget(new QLabel(tr_(QStringLiteral("refund_unit_price")), inner));
    auto* priceRow = new QHBoxLayout;
    _currency = new QLabel(inner);
    _currency->setObjectName(QStringLiteral("currencyPrefix"));
    priceRow->addWidget(_currency);
    _price = new QLineEdit(inner);
    _price->setObjectName(QStringLiteral("refundProductPrice"));
    _price->setAccessibleName(tr_(QStringLiteral("price")));
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for the user's typing but not for setText. The prices that _selectGroup and
    // _changeQty fill in therefore do not count as edited.
    connect(_price, &QLineEdit::textEdited, this, [this] {
        _priceEdited = true;
        emit changed();
    });
    priceRow->addWidget(_price, 1);
    priceColumn->addLayout(priceRow);
    _note = new QLabel(inner);
    _note->setObjectName(QStringLiteral("refundProductNote"));
    priceColumn->addWidget(_note);
    sideBySide->addLayout(priceColumn, 1);
    innerColumn->addLayout(sideBySide);
    auto* heading = new QLabel(tr_(QStringLiteral("refund_from_invoices")), inner);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    innerColumn->addWidget(heading);
    _allocRows = new QWidget(inner);
    _allocRows->setObjectName(QStringLiteral("refundAllocation"));
    // refresh fills this column through _allocRows->layout(), with one row for each line that the
    // quantity draws on.
    new QVBoxLayout(_allocRows);
    _allocRows->layout()->setContentsMargins(0, 0, 0, 0);
    innerColumn->addWidget(_allocRows);
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(new QLabel(tr_(QStringLiteral("refund_total")), this));
    totalRow->addStretch(1);
    _totalLabel = new QLabel(this);
    _totalLabel->setObjectName(QStringLiteral("refundProductTotal"));
    _totalLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    totalRow->addWidget(_totalLabel);
    layout->addLayout(totalRow);
    _confirmButton = new BusyButton(tr_(QStringLiteral("refund_confirm")), this);
    _confirmButton->setObjectName(QStringLiteral("refundProductConfirm"));
    _confirmButton->setIcon(PosIcons::icon(PosIcons::Glyph::Undo, Theme::onAccentFill()));
    _confirmButton->setProperty("role", QStringLiteral("primary"));
    // _confirm is a coroutine that the click handler cannot await, so it is started detached.
    connect(_confirmButton, &BusyButton::triggered, this,
            [this] { runDetached(_confirm(), "REFUND ERROR:"); });
    layout->addWidget(_confirmButton);
}

// Adds up what the lines still have, rather than subtracting refundedQty from soldQty. This is the
// same figure that _allocate draws on.
qint64 RefundByProductPage::_Group::remaining() const
{
    qint64 sum = 0;
    for (const _Line& line : lines)
        sum += line.remainingQty;
    return sum;
}

// Makes one pass over the sales to collect the groups, then sorts the lines in each group and at
// last the groups themselves.
QList<RefundByProductPage::_Group> RefundByProductPage::_buildGroups(const QList<QVariantMap>& sales,
                                                                     const QHash<qint64, QString>& barcodes)
{
    QList<_Group> groups;
    // Holds positions in groups and not pointers, because appending to the list may move its
    // elements.
    QHash<QString, qsizetype> byKey;
    for (const QVariantMap& sale : sales) {
        const QString invoice = sale.value(QStringLiteral("invoice_number")).toString();
        const QDateTime at =
            QDateTime::fromString(sale.value(QStringLiteral("sale_date")).toString(), Qt::ISODateWithMs);
        for (const QVariantMap& item : itemsOf(sale)) {
            const QVariant productId = item.value(QStringLiteral("product_id"));
            // Lines without a product id are grouped by their exact name, so "Tea" and "tea" stay
            // apart there. The prefixes keep the two kinds of key from colliding.
            const bool hasId = !productId.isNull() && productId.isValid();
            const QString name = item.value(QStringLiteral("product_name")).toString();
            const QString key = hasId ? QStringLiteral("id:") + QString::number(productId.toLongLong())
                                      : QStringLiteral("name:") + name;
            if (!byKey.contains(key)) {
                // Name and barcode come from the first line met for the key. A product missing
                // from barcodes, or a line without an id, leaves the barcode empty.
                _Group group;
                group.productName = name;
                group.barcode = hasId ? barcodes.value(productId.toLongLong()) : QString();
                byKey.insert(key, groups.size());
                groups.append(group);
            }
            // Taken after a possible append and used only within this round, since a later append
            // could invalidate the reference.
            _Group& group = groups[byKey.value(key)];
            group.soldQty += whole(item.value(QStringLiteral("quantity")));
            group.refundedQty += whole(item.value(QStringLiteral("refunded_qty")));
            _Line line;
            line.saleItemId = item.value(QStringLiteral("id")).toLongLong();
            line.invoiceNumber = invoice;
            // An unreadable date leaves saleDate unset, which the sort and the time column check
            // for.
            if (at.isValid())
                line.saleDate = at;
            line.remainingQty = whole(item.value(QStringLiteral("remaining_qty")));
            line.maxUnitPrice = item.value(QStringLiteral("max_unit_price")).toDouble();
            if (item.contains(QStringLiteral("refundable_amount")))
                line.refundableAmount = item.value(QStringLiteral("refundable_amount")).toDouble();
            group.lines.append(line);
        }
    }
    // Lines without a readable time count as from the year 0, so they come last.
    const QDateTime never(QDate(0, 1, 1), QTime(0, 0));
    // Sales at 09:30, 14:05 and without a time end up as 14:05, 09:30, no time. This order decides
    // which sale is refunded first. The stable sort leaves lines with equal times in the order
    // they came in.
    for (_Group& group : groups)
        std::stable_sort(group.lines.begin(), group.lines.end(), [&](const _Line& a, const _Line& b) {
            return a.saleDate.value_or(never) > b.saleDate.value_or(never);
        });
    // Moves the groups around, so the positions in byKey no longer hold after this.
    std::stable_sort(groups.begin(), groups.end(), [](const _Group& a, const _Group& b) {
        return a.productName.toLower() < b.productName.toLower();
    });
    return groups;
}

// A blank query returns all groups. Otherwise a part of the name, regardless of case, or a part of
// the barcode is enough, and the order stays.
QList<RefundByProductPage::_Group> RefundByProductPage::_filterGroups(const QList<_Group>& groups,
                                                                      const QString& text)
{
    const QString query = text.trimmed().toLower();
    if (query.isEmpty())
        return groups;
    QList<_Group> kept;
    for (const _Group& group : groups)
        if (group.productName.toLower().contains(query) ||
            (!group.barcode.isEmpty() && group.barcode.contains(query)))
            kept.append(group);
    return kept;
}

// Takes as much as it can from each line in turn. With 2, 0 and 5 units remaining, a quantity of 4
// gives 2 from the first line and 2 from the third. A quantity of 10 places only 7 and reports no
// shortage, so callers have to compare with remaining() themselves, as _canConfirm does.
RefundByProductPage::_Allocation RefundByProductPage::_allocate(const _Group& group, qint64 quantity)
{
    _Allocation pairs;
    qint64 left = quantity;
    for (const _Line& line : group.lines) {
        if (left < 1)
            break;
        if (line.remainingQty <= 0)
            continue;
        const qint64 taken = std::min(left, line.remainingQty);
        pairs.append({line, taken});
        left -= taken;
    }
    return pairs;
}

// Averages the maximum prices, weighted by the units taken: 2 at 5.00 and 1 at 4.00 give 14.00 /
// 3, rounded to 4.67. The early return also keeps a quantity of 0 from becoming the divisor.
double RefundByProductPage::_avgPaid(const _Group& group, qint64 quantity)
{
    const _Allocation pairs = _allocate(group, quantity);
    if (quantity < 1 || pairs.isEmpty())
        return 0;
    double sum = 0;
    for (const auto& [line, taken] : pairs)
        sum += double(taken) * line.maxUnitPrice;
    return Money::roundCents(sum / double(quantity));
}

void RefundByProductPage::fillList(QVBoxLayout* column, QWidget* parent, const QList<QVariantMap>& sales,
                                   const QHash<qint64, QString>& barcodes, const QString& query)
{
    const QList<_Group> groups = _filterGroups(_buildGroups(sales, barcodes), query);
    if (groups.isEmpty()) {
        // Tells a day without sales apart from a search that matched no product.
        auto* empty = new QLabel(sales.isEmpty() ? tr_(QStringLiteral("refund_no_sales_today"))
                                                 : tr_(QStringLiteral("refund_not_sold_today")),
                                 parent);
        empty->setObjectName(QStringLiteral("refundEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        column->addWidget(empty);
        return;
    }
    for (const _Group& group : groups)
        column->addWidget(_groupTile(group, parent));
}

QWidget* RefundByProductPage::_groupTile(const _Group& group, QWidget* parent)
{
    const bool done = group.remaining() < 1;
    auto* tile = new QPushButton(parent);
    tile->setObjectName(QStringLiteral("groupEntry"));
    tile->setProperty("product", group.productName);
    tile->setAccessibleName(group.productName);
    tile->setMinimumHeight(56);
    // Keeps Enter in a text field of the dialog from pressing a tile, as push buttons in a QDialog
    // are auto-default.
    tile->setAutoDefault(false);
    auto* row = new QHBoxLayout(tile);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(group.productName, tile);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    QString second = group.barcode.isEmpty() ? QString() : group.barcode + bullet2;
    second += tr_(QStringLiteral("refund_sold_today")) + QStringLiteral(": ") +
              QString::number(group.soldQty) + bullet2 + tr_(QStringLiteral("refund_already")) +
              QStringLiteral(": ") + QString::number(group.refundedQty);
    auto* subtitle = new QLabel(second, tile);
    subtitle->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // A finished group gets a mark and no click handler, so pressing its tile selects nothing.
    if (done) {
        auto* mark = new QLabel(tr_(QStringLiteral("refund_fully_refunded")), tile);
        mark->setStyleSheet(QStringLiteral("color: palette(mid); font-size: 11px;"));
        row->addWidget(mark);
        auto* dim = new QGraphicsOpacityEffect(tile);
        dim->setOpacity(0.55);
        tile->setGraphicsEffect(dim);
    } else {
        auto* badge = new QLabel(QString::number(group.remaining()), tile);
        badge->setObjectName(QStringLiteral("groupRemaining"));
        badge->setProperty("role", QStringLiteral("badge"));
        badge->setStyleSheet(QStringLiteral("font-weight: bold;"));
        row->addWidget(badge);
        // The handler needs its own copy, because the group belongs to a list that is local to
        // fillList and gone when the click comes.
        const _Group copy = group;
        connect(tile, &QPushButton::clicked, this, [this, copy] { _selectGroup(copy); });
    }
    // Lets clicks on the labels reach the button beneath. It comes after both branches so that the
    // mark or the badge is covered too.
    for (auto* label : tile->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

// Returns a message to show, or nullopt. Nullopt alone does not prove a selection, as it also
// comes back when several products match and nothing was chosen.
std::optional<QString> RefundByProductPage::submit(const QString& text, const QList<QVariantMap>& sales,
                                                   const QHash<qint64, QString>& barcodes)
{
    const QList<_Group> groups = _buildGroups(sales, barcodes);
    // A full barcode match goes before the search: "123" selects the product with just that code
    // even if another one has "1234".
    for (const _Group& group : groups) {
        if (!group.barcode.isEmpty() && group.barcode == text)
            return _selectGroup(group);
    }
    const QList<_Group> kept = _filterGroups(groups, text);
    // A single match may still be fully refunded, in which case _selectGroup returns the message
    // for that.
    if (kept.size() == 1)
        return _selectGroup(kept.first());
    if (kept.isEmpty())
        return tr_(QStringLiteral("refund_not_sold_today"));
    return std::nullopt;
}

QString RefundByProductPage::selectionTitle() const
{
    return _selectedGroup ? _selectedGroup->productName : QString();
}

// Quantity and price text stay behind, but _selectGroup sets both again before the next use.
void RefundByProductPage::clearSelection()
{
    _selectedGroup.reset();
}

// Refuses a group with nothing left and leaves the former selection as it was. Otherwise it resets
// quantity and price before emitting chosen, so handlers see a complete state.
std::optional<QString> RefundByProductPage::_selectGroup(const _Group& group)
{
    if (group.remaining() < 1)
        return tr_(QStringLiteral("refund_fully_refunded"));
    // A copy, so the selection does not depend on the list it was picked from.
    _selectedGroup = group;
    _qty = 1;
    _priceEdited = false;
    _price->setText(QString::number(_avgPaid(group, 1), 'f', 2));
    emit chosen();
    return std::nullopt;
}

// As long as the user has not typed a price, it follows the average. With 2 units at 5.00 and more
// at 4.00, going from 2 to 3 changes the field from 5.00 to 4.67. A typed price stays until
// another product is selected.
void RefundByProductPage::_changeQty(qint64 quantity)
{
    if (!_selectedGroup)
        return;
    _qty = quantity;
    if (!_priceEdited)
        _price->setText(QString::number(_avgPaid(*_selectedGroup, _qty), 'f', 2));
    emit changed();
}

// Text that is no amount gives -1, which callers recognise as negative; 0 is a valid price.
double RefundByProductPage::_userPrice() const
{
    return Numbers::parseAmount(_price->text().trimmed()).value_or(-1);
}

// The limit is the dearest line the quantity draws on, not the average. With lines at 5.00 and
// 4.00 both in use, 5.00 passes and 5.01 does not. The half cent allows for the field showing only
// two decimals.
bool RefundByProductPage::_priceOk() const
{
    if (!_selectedGroup)
        return false;
    const double price = _userPrice();
    const _Allocation pairs = _allocate(*_selectedGroup, _qty);
    if (price < 0 || pairs.isEmpty())
        return false;
    double highest = 0;
    for (const auto& [line, taken] : pairs)
        highest = std::max(highest, line.maxUnitPrice);
    return price <= highest + 0.005;
}

// Each line is charged at the typed price or its own maximum, whichever is lower. For 2 units at
// 5.00 and 1 at 4.00, a price of 5.00 gives 14.00 and not 15.00, provided the refundable amounts
// allow it.
double RefundByProductPage::_total() const
{
    const double price = _userPrice();
    if (!_selectedGroup || price < 0)
        return 0;
    double sum = 0;
    for (const auto& [line, taken] : _allocate(*_selectedGroup, _qty)) {
        const double amount = double(taken) * std::min(price, line.maxUnitPrice);
        // The last units of a line give back what is left of it, as the store writes them.
        sum += taken >= line.remainingQty ? std::min(amount, line.refundableAmount) : amount;
    }
    return Money::roundCents(sum);
}

// The selection is tested first because the later terms dereference it. Comparing remaining() with
// _qty rules out a quantity that _allocate could place only in part.
bool RefundByProductPage::_canConfirm() const
{
    return _selectedGroup && !_saving && _qty >= 1 && _selectedGroup->remaining() >= _qty && _priceOk();
}

// Brings the widgets in line with the selection, quantity and price. It does not write to the
// price field, so typing is not disturbed.
void RefundByProductPage::refresh(const std::optional<QString>& error)
{
    _error->set(error ? std::optional(QStringLiteral("⚠  ") + *error) : std::nullopt);
    if (!_selectedGroup)
        return;
    const _Group& group = *_selectedGroup;
    _counts->setText(tr_(QStringLiteral("refund_sold_today")) + QStringLiteral(": ") +
                     QString::number(group.soldQty) + bullet3 + tr_(QStringLiteral("refund_already")) +
                     QStringLiteral(": ") + QString::number(group.refundedQty) + bullet3 +
                     tr_(QStringLiteral("refund_can_refund")) + QStringLiteral(": ") +
                     QString::number(group.remaining()));
    _qtyLabel->setText(QString::number(_qty));
    // The quantity here starts at 1, so minus is available only from 2 upwards.
    _minus->setEnabled(_qty >= 2);
    _plus->setEnabled(_qty < group.remaining());
    _currency->setText(SettingsService::currencyNotifier().value());
    const _Allocation pairs = _allocate(group, _qty);
    // The same ceiling that _priceOk checks against, so the note names the limit actually applied.
    double highest = 0;
    for (const auto& [line, taken] : pairs)
        highest = std::max(highest, line.maxUnitPrice);
    const bool ok = _priceOk();
    _note->setText(tr_(QStringLiteral("refund_max_price")) + QStringLiteral(": ") +
                   RefundDialog::money(highest));
    _note->setProperty("error", !ok);
    _note->setStyleSheet(ok ? QStringLiteral("color: palette(mid);")
                            : QStringLiteral("color: %1;").arg(Theme::css(Theme::error)));
    QLayout* rows = _allocRows->layout();
    // The rows are rebuilt each time because the split changes with the quantity. A layout item
    // does not own its widget, so both are deleted; the labels go with their row.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [line, taken] : pairs) {
        auto* row = new QWidget(_allocRows);
        row->setObjectName(QStringLiteral("allocationRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString at = line.saleDate ? line.saleDate->toString(QStringLiteral("HH:mm")) : QString();
        auto* left = new QLabel(line.invoiceNumber + bullet2 + at, row);
        left->setObjectName(QStringLiteral("allocationInvoice"));
        // Shows the most that a unit of this line can give back, not the price typed above.
        auto* right = new QLabel(QStringLiteral("x") + QString::number(taken) + QStringLiteral("  @ ") +
                                     RefundDialog::money(line.maxUnitPrice),
                                 row);
        right->setObjectName(QStringLiteral("allocationTaken"));
        layout->addWidget(left, 1);
        layout->addWidget(right);
        rows->addWidget(row);
        // The parent may already be visible, and a child added then stays hidden until shown.
        row->show();
    }
    _totalLabel->setText(RefundDialog::money(_total()));
    _confirmButton->setBusy(_saving);
    _confirmButton->setEnabled(_canConfirm());
}

QCoro::Task<> RefundByProductPage::_confirm()
{
    // Turns null if the page is destroyed during a write, so it is asked before the price field is
    // read again.
    QPointer<RefundPage> self(this);
    if (!_startConfirm())
        co_return;
    // These copies live in the coroutine and stay usable after the page is gone.
    const QString shop = _shopId;
    const QString user = _username;
    const auto reloadSales = reload;
    const QString name = _selectedGroup->productName;
    const qint64 quantity = _qty;
    const double total = _total();
    // The split is fixed before the first write, so a later change of quantity or selection does
    // not alter what is refunded. The pairs are copies and survive the page too.
    const _Allocation pairs = _allocate(*_selectedGroup, _qty);
    // The price is read again for each pair; should the dialog go meanwhile, the last one stands.
    double price = _userPrice();
    std::optional<QString> failed;
    try {
        for (const auto& pair : pairs) {
            if (self)
                price = _userPrice();
            // A typed 5.00 is written as 4.00 for a line whose maximum is 4.00, matching what
            // _total counted.
            const double unitPrice = std::min(price, pair.first.maxUnitPrice);
            // Awaited pair by pair, so an exception stops the remaining pairs from being sent.
            co_await DatabaseHelper::instance().refundSaleItem(shop, user, pair.first.saleItemId, pair.second,
                                                               unitPrice);
        }
    } catch (const std::exception& failure) {
        // Stored for later because co_await cannot be used within a catch block.
        failed = errorText(failure);
    }
    const QString success = name + QStringLiteral(" (x") + QString::number(quantity) +
                            QStringLiteral(") — ") + tr_(QStringLiteral("refund_success")) +
                            QStringLiteral(": ") + RefundDialog::money(total);
    // Reached after success and failure alike; failed tells the two apart, and self may be null by
    // now.
    co_await _finishConfirm(self, reloadSales, failed, success);
}
