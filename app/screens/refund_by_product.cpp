/*
 * Refunds goods by product rather than by receipt. Sale lines are gathered into one group per
 * product, searched, and one group is copied into _selectedGroup with a quantity and a price
 * beside it. _allocate then spreads that quantity over the group's lines, newest sale first, and
 * the price limit, the total, the rows on screen and the refund calls all work from that same
 * spread. _confirmProduct refunds the pairs one after another, reloads the sales and returns to
 * the list.
 */
#include "screens/refund_dialog.h"
#include "services/user_text.h"

#include "services/app_translations.h"
#include "screens/barcode_scanner_dialog.h"
#include "widgets/busy_button.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/settings_service.h"
#include "services/sync_service.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString bullet2 = QStringLiteral("  •  ");
const QString bullet3 = QStringLiteral("   •   ");

// Quantities arrive as variants and are rounded to the nearest whole number, so 2.9999999 counts
// as 3 where a plain cast would give 2. A null or non-numeric value becomes 0.
qint64 whole(const QVariant& value)
{
    return qint64(std::llround(value.toDouble()));
}

double cents(double sum)
{
    return std::round(sum * 100.0) / 100.0;
}

} // namespace

// Adds up what the lines themselves still allow instead of subtracting refundedQty from soldQty,
// because _allocate draws on those same line figures.
qint64 RefundDialog::_Group::remaining() const
{
    qint64 sum = 0;
    for (const _Line& line : lines)
        sum += line.remainingQty;
    return sum;
}

QList<RefundDialog::_Group> RefundDialog::_buildGroups(const QList<QVariantMap>& sales,
                                                       const QHash<qint64, QString>& barcodes)
{
    QList<_Group> groups;
    // Holds positions in groups, not pointers, since appending a group may move the others in
    // memory.
    QHash<QString, qsizetype> byKey;
    for (const QVariantMap& sale : sales) {
        const QString invoice = sale.value(QStringLiteral("invoice_number")).toString();
        const QDateTime at =
            QDateTime::fromString(sale.value(QStringLiteral("sale_date")).toString(), Qt::ISODateWithMs);
        for (const QVariantMap& item : _itemsOf(sale)) {
            const QVariant productId = item.value(QStringLiteral("product_id"));
            const bool hasId = !productId.isNull() && productId.isValid();
            const QString name = item.value(QStringLiteral("product_name")).toString();
            // The prefixes keep the two kinds of key apart: product 7 becomes "id:7" and an item
            // without an id that is named "7" becomes "name:7". Without them the two would merge
            // into one group.
            const QString key = hasId ? QStringLiteral("id:") + QString::number(productId.toLongLong())
                                      : QStringLiteral("name:") + name;
            // The first item met for a key sets the group's name and barcode; later items add only
            // quantities and lines. An item without a product id gets no barcode, so it can be
            // found by name only.
            if (!byKey.contains(key)) {
                _Group group;
                group.productName = name;
                group.barcode = hasId ? barcodes.value(productId.toLongLong()) : QString();
                byKey.insert(key, groups.size());
                groups.append(group);
            }
            // This reference holds only until the next append to groups, so it is fetched anew for
            // each item.
            _Group& group = groups[byKey.value(key)];
            group.soldQty += whole(item.value(QStringLiteral("quantity")));
            group.refundedQty += whole(item.value(QStringLiteral("refunded_qty")));
            _Line line;
            line.saleItemId = item.value(QStringLiteral("id")).toLongLong();
            line.invoiceNumber = invoice;
            if (at.isValid())
                line.saleDate = at;
            line.remainingQty = whole(item.value(QStringLiteral("remaining_qty")));
            line.maxUnitPrice = item.value(QStringLiteral("max_unit_price")).toDouble();
            group.lines.append(line);
        }
    }
    // Lines without a readable time count as from the year 0, so they come last.
    const QDateTime never(QDate(0, 1, 1), QTime(0, 0));
    // Newest first is the order in which _allocate uses the lines up. The sort is stable, so lines
    // with the same time keep the order in which the sales came.
    for (_Group& group : groups)
        std::stable_sort(group.lines.begin(), group.lines.end(), [&](const _Line& a, const _Line& b) {
            return a.saleDate.value_or(never) > b.saleDate.value_or(never);
        });
    std::stable_sort(groups.begin(), groups.end(), [](const _Group& a, const _Group& b) {
        return a.productName.toLower() < b.productName.toLower();
    });
    return groups;
}

// A blank query keeps all groups. Names are compared in lower case on both sides, and the groups
// kept stay in their incoming order.
QList<RefundDialog::_Group> RefundDialog::_filterGroups(const QList<_Group>& groups, const QString& text)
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

// Takes as much as it can from each line in turn and skips lines with nothing left. With 2, 0 and
// 5 remaining, a quantity of 4 gives 2 from the first line and 2 from the third. A quantity above
// what the group has left yields pairs that add up to less than asked, so callers must check
// remaining() themselves; a quantity below 1 yields no pairs.
RefundDialog::Allocation RefundDialog::_allocate(const _Group& group, qint64 quantity)
{
    Allocation pairs;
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

// The average maximum price over the units _allocate would take, weighted by units: 2 at 10.00 and
// 1 at 4.00 give 24.00 / 3 = 8.00. It divides by the quantity asked for, so it is a true average
// only up to the group's remaining().
double RefundDialog::_avgPaid(const _Group& group, qint64 quantity)
{
    const Allocation pairs = _allocate(group, quantity);
    if (quantity < 1 || pairs.isEmpty())
        return 0;
    double sum = 0;
    for (const auto& [line, taken] : pairs)
        sum += double(taken) * line.maxUnitPrice;
    return cents(sum / double(quantity));
}

void RefundDialog::_fillGroupList(QVBoxLayout* column)
{
    const QList<_Group> groups = _filterGroups(_buildGroups(_sales, _barcodes), _searchController->text());
    if (groups.isEmpty()) {
        // Tells a day without sales apart from a search that matches nothing.
        auto* empty = new QLabel(_sales.isEmpty() ? tr_(QStringLiteral("refund_no_sales_today"))
                                                  : tr_(QStringLiteral("refund_not_sold_today")),
                                 _entries);
        empty->setObjectName(QStringLiteral("refundEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        column->addWidget(empty);
        return;
    }
    for (const _Group& group : groups)
        column->addWidget(_groupTile(group, _entries));
}

QWidget* RefundDialog::_groupTile(const _Group& group, QWidget* parent)
{
    const bool done = group.remaining() < 1;
    auto* tile = new QPushButton(parent);
    tile->setObjectName(QStringLiteral("groupEntry"));
    tile->setProperty("product", group.productName);
    tile->setMinimumHeight(56);
    // Push buttons in a dialog are auto-default, so Return could press a tile; here Return belongs
    // to the search field.
    tile->setAutoDefault(false);
    auto* row = new QHBoxLayout(tile);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(group.productName, tile);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    QString second = group.barcode.isEmpty() ? QString() : group.barcode + bullet2;
    second += tr_(QStringLiteral("refund_sold_today")) + QStringLiteral(": ") + QString::number(group.soldQty) +
              bullet2 + tr_(QStringLiteral("refund_already")) + QStringLiteral(": ") +
              QString::number(group.refundedQty);
    auto* subtitle = new QLabel(second, tile);
    subtitle->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    if (done) {
        auto* mark = new QLabel(tr_(QStringLiteral("refund_fully_refunded")), tile);
        mark->setStyleSheet(QStringLiteral("color: palette(mid); font-size: 11px;"));
        row->addWidget(mark);
        auto* dim = new QGraphicsOpacityEffect(tile);
        dim->setOpacity(0.55);
        // The tile takes ownership of the effect. A fully refunded tile is dimmed and gets no
        // click handler, so it cannot be selected from the list.
        tile->setGraphicsEffect(dim);
    } else {
        auto* badge = new QLabel(QString::number(group.remaining()), tile);
        badge->setObjectName(QStringLiteral("groupRemaining"));
        badge->setProperty("role", QStringLiteral("badge"));
        badge->setStyleSheet(QStringLiteral("font-weight: bold;"));
        row->addWidget(badge);
        // The handler needs its own copy: group refers to a list local to _fillGroupList, which is
        // gone by the time of a click.
        const _Group copy = group;
        connect(tile, &QPushButton::clicked, this, [this, copy] { _selectGroup(copy); });
    }
    // The labels cover the button, so they let mouse events through to it. This runs after the
    // last label is added, because it reaches only those that exist by now.
    for (auto* label : tile->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

void RefundDialog::_onSearchSubmitted(QString text)
{
    text = text.trimmed();
    if (text.isEmpty() || _refundMode != 0)
        return;
    const QList<_Group> groups = _buildGroups(_sales, _barcodes);
    // A whole barcode wins before any partial match. With products 123 and 12345, entering 123
    // selects the first, although the filter below would keep both.
    for (const _Group& group : groups) {
        if (!group.barcode.isEmpty() && group.barcode == text) {
            _selectGroup(group);
            return;
        }
    }
    const QList<_Group> kept = _filterGroups(groups, text);
    // A single match is selected and no match raises the notice. With several matches nothing
    // changes and the user goes on choosing.
    if (kept.size() == 1) {
        _selectGroup(kept.first());
    } else if (kept.isEmpty()) {
        _error = tr_(QStringLiteral("refund_not_sold_today"));
        _redraw();
    }
}

QCoro::Task<> RefundDialog::_scan()
{
    // The dialog may be destroyed while the scanner is open, so it is checked before any member is
    // touched. No code or an empty one ends the scan without a change.
    QPointer self(this);
    const std::optional<QString> code = co_await BarcodeScannerDialog::scan(this);
    if (!self || !code || code->isEmpty())
        co_return;
    _searchController->setText(*code);
    _onSearchSubmitted(*code);
}

// Stores a copy, so the selection outlives the list it came from. It starts at one unit, priced at
// the maximum of the newest line that still has something to refund. A fully refunded group only
// sets the notice and leaves an earlier selection as it was.
void RefundDialog::_selectGroup(const _Group& group)
{
    if (group.remaining() > 0) {
        _selectedGroup = group;
        _pQty = 1;
        _pPriceEdited = false;
        _pPriceController->setText(QString::number(_avgPaid(group, 1), 'f', 2));
        _error.reset();
        _success.reset();
    } else {
        _error = tr_(QStringLiteral("refund_fully_refunded"));
    }
    _redraw();
}

// Does not limit the quantity itself; _updateProductView keeps it in range by disabling the plus
// and minus buttons. The suggested price follows the quantity until the user has edited it: with
// one unit left at 10.00 and the next at 4.00, going from 1 to 2 changes it from 10.00 to 7.00.
void RefundDialog::_changeQty(qint64 quantity)
{
    if (!_selectedGroup)
        return;
    _pQty = quantity;
    if (!_pPriceEdited)
        _pPriceController->setText(QString::number(_avgPaid(*_selectedGroup, _pQty), 'f', 2));
    _redraw();
}

// Text that is no number becomes -1, which _pPriceOk and _pTotal treat as having no price. A real
// 0 stays a valid price.
double RefundDialog::_pUserPrice() const
{
    return Numbers::parse(_pPriceController->text().trimmed()).value_or(-1);
}

bool RefundDialog::_pPriceOk() const
{
    if (!_selectedGroup)
        return false;
    const double price = _pUserPrice();
    const Allocation pairs = _allocate(*_selectedGroup, _pQty);
    if (price < 0 || pairs.isEmpty())
        return false;
    double highest = 0;
    for (const auto& [line, taken] : pairs)
        highest = std::max(highest, line.maxUnitPrice);
    // The limit is the dearest line in use; cheaper lines are capped one by one in _pTotal. The
    // half cent makes room for rounding: a maximum of 3.336 is suggested as 3.34, which would
    // otherwise be refused.
    return price <= highest + 0.005;
}

// Each unit counts at the entered price or its own line's maximum, whichever is lower. At 8.00, 2
// units from a 10.00 line and 1 from a 4.00 line give 16.00 + 4.00 = 20.00. _confirmProduct caps
// the unit prices the same way, so the two must change together.
double RefundDialog::_pTotal() const
{
    const double price = _pUserPrice();
    if (!_selectedGroup || price < 0)
        return 0;
    double sum = 0;
    for (const auto& [line, taken] : _allocate(*_selectedGroup, _pQty))
        sum += double(taken) * std::min(price, line.maxUnitPrice);
    return cents(sum);
}

bool RefundDialog::_pCanConfirm() const
{
    // The remaining() test matters because _allocate does not report a shortfall; it just returns
    // fewer units.
    return _selectedGroup && !_saving && _pQty >= 1 && _selectedGroup->remaining() >= _pQty && _pPriceOk();
}

void RefundDialog::_updateProductView()
{
    // Needs a selection: the optional is dereferenced without a check.
    const _Group& group = *_selectedGroup;
    _setNotice(_productError, _error);
    _productCounts->setText(tr_(QStringLiteral("refund_sold_today")) + QStringLiteral(": ") +
                            QString::number(group.soldQty) + bullet3 + tr_(QStringLiteral("refund_already")) +
                            QStringLiteral(": ") + QString::number(group.refundedQty) + bullet3 +
                            tr_(QStringLiteral("refund_can_refund")) + QStringLiteral(": ") +
                            QString::number(group.remaining()));
    _pQtyLabel->setText(QString::number(_pQty));
    _pMinus->setEnabled(_pQty >= 2);
    _pPlus->setEnabled(_pQty < group.remaining());
    if (auto* prefix = _productPage->findChild<QLabel*>(QStringLiteral("currencyPrefix")))
        prefix->setText(SettingsService::currencyNotifier().value());
    const Allocation pairs = _allocate(group, _pQty);
    double highest = 0;
    for (const auto& [line, taken] : pairs)
        highest = std::max(highest, line.maxUnitPrice);
    const bool ok = _pPriceOk();
    _pNote->setText(tr_(QStringLiteral("refund_max_price")) + QStringLiteral(": ") + _m(highest));
    _pNote->setProperty("error", !ok);
    _pNote->setStyleSheet(ok ? QStringLiteral("color: palette(mid);") : QStringLiteral("color: #C62828;"));
    QLayout* rows = _allocRows->layout();
    // takeAt hands the item over to the caller, so both the row widget and its layout item are
    // deleted here. Old rows go first, as the loop below only appends.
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
        auto* right = new QLabel(QStringLiteral("x") + QString::number(taken) + QStringLiteral("  @ ") +
                                     _m(line.maxUnitPrice),
                                 row);
        right->setObjectName(QStringLiteral("allocationTaken"));
        layout->addWidget(left, 1);
        layout->addWidget(right);
        rows->addWidget(row);
        // The layout would show a new child only on a later, deferred pass.
        row->show();
    }
    _pTotalLabel->setText(_m(_pTotal()));
    _productConfirm->setBusy(_saving);
    _productConfirm->setEnabled(_pCanConfirm());
}

QCoro::Task<> RefundDialog::_confirmProduct()
{
    if (!_selectedGroup)
        co_return;
    QPointer self(this);
    // While this is set _pCanConfirm is false, so the redraw disables the button and a second
    // click cannot start another refund.
    _saving = true;
    _error.reset();
    _redraw();
    // Everything needed later is copied before the first wait. The dialog may be gone afterwards,
    // and the refunds then continue from these copies alone.
    const QString shop = shopId;
    const QString user = username;
    const QString name = _selectedGroup->productName;
    const qint64 quantity = _pQty;
    const double total = _pTotal();
    const Allocation pairs = _allocate(*_selectedGroup, _pQty);
    // The price is read again for each pair; should the dialog go meanwhile, the last one stands.
    double price = _pUserPrice();
    // Kept for after the try block, because co_await is not allowed inside a catch handler and the
    // reload has to be awaited.
    std::optional<QString> failed;
    try {
        for (const auto& pair : pairs) {
            if (self)
                price = _pUserPrice();
            const double unitPrice = std::min(price, pair.first.maxUnitPrice);
            // One call per pair, each awaited before the next. If a later one throws, the earlier
            // ones have been made, so the failure path reloads the sales too.
            co_await DatabaseHelper::instance().refundSaleItem(shop, user, pair.first.saleItemId, pair.second,
                                                               unitPrice);
        }
        SyncService::instance().syncSoon();
        if (self)
            co_await _reload();
    } catch (const std::exception& failure) {
        failed = errorText(failure);
    }
    if (!self)
        co_return;
    if (failed) {
        try {
            co_await _reload();
        } catch (const std::exception&) {
            // The refusal is what the cashier needs to see, not the failed reload.
        }
        if (!self)
            co_return;
        _error = *failed;
    } else {
        _searchController->clear();
        _success = name + QStringLiteral(" (x") + QString::number(quantity) + QStringLiteral(") — ") +
                   tr_(QStringLiteral("refund_success")) + QStringLiteral(": ") + _m(total);
    }
    // Dropped after success and failure alike: the lines in the copy date from before the refund,
    // and the next choice starts from the reloaded sales.
    _selectedGroup.reset();
    _saving = false;
    _redraw();
}
