/*
 * Records sales, refunds sold lines and reads both back from the SQLite store. The public
 * coroutines pack their work in a named job and await it on the database worker's single thread,
 * so one job's checks and writes are never interleaved with another's. saveSale writes the sale,
 * its lines and the stock moves in one transaction, and refundSaleItem later works from those
 * rows. The small helpers that turn a stored line into what was paid for it are shared by the
 * refund and by the list of refundable sales, so the prices offered and the prices accepted come
 * from the same arithmetic.
 */
#include "services/database_helper.h"

#include "services/money.h"
#include "services/session_service.h"
#include "services/store_values.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// A sale may be refunded on the local calendar day it was made, and only then.
bool isToday(QString saleDate)
{
    const QDateTime when = QDateTime::fromString(cutToMilliseconds(saleDate), Qt::ISODateWithMs);
    // Text that does not parse gives an invalid date, which counts as not today, so such a sale
    // cannot be refunded.
    return when.isValid() && when.date() == QDate::currentDate();
}

} // namespace

double DatabaseHelper::_r2(double value)
{
    return Money::roundCents(value);
}

// Scales the line's unit value by total / (subtotal - discount) and rounds once at the end. With
// subtotal 100, discount 0 and total 110 the ratio is 1.1, so a line of 40 for 2 units gives 22
// per unit.
double DatabaseHelper::_paidUnitPrice(const QVariantMap& line, const QVariantMap& sale)
{
    const qint64 quantity = wholeNumber(line.value(key("quantity")));
    // Guards the division below: a line without a whole unit has a unit price of 0.
    if (quantity < 1)
        return 0;
    const double base = sale.value(key("subtotal")).toDouble() - sale.value(key("discount")).toDouble();
    // A base of zero or less cannot be divided by, so the line total is then taken unscaled.
    const double ratio = base > 0 ? sale.value(key("total")).toDouble() / base : 1.0;
    return _r2(line.value(key("line_total")).toDouble() / static_cast<double>(quantity) * ratio);
}

// Uses the same ratio as _paidUnitPrice but rounds the whole line once, so it can differ from the
// unit price times the quantity. A line of 20.00 for 3 units at ratio 1 gives 20.00 here, while 3
// times 6.67 is 20.01. Refunds are capped by this figure; change the ratio in both methods
// together.
double DatabaseHelper::_paidLineAmount(const QVariantMap& line, const QVariantMap& sale)
{
    const double base = sale.value(key("subtotal")).toDouble() - sale.value(key("discount")).toDouble();
    const double ratio = base > 0 ? sale.value(key("total")).toDouble() / base : 1.0;
    return _r2(line.value(key("line_total")).toDouble() * ratio);
}

// Adds up sell_price without multiplying by quantity, because refundSaleItem stores the amount of
// the whole refund there. A line with no refunds sums to NULL, which COALESCE turns into 0, and
// rows marked deleted do not count.
double DatabaseHelper::_refundedAmount(Connection& db, qint64 saleItemId)
{
    return db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(sell_price), 0) FROM pos_refunds WHERE sale_item_id = ? "
                               "AND is_deleted = 0"),
                {saleItemId})
        .toDouble();
}

// Returns the stored device id, or makes and stores one on first use. The UPDATE needs row 1 of
// sync_meta to exist already. saveSale calls this inside its transaction, so a new id is committed
// together with the sale that uses it.
QString DatabaseHelper::_saleDeviceId(Connection& db)
{
    const QString stored =
        db.scalar(QStringLiteral("SELECT device_id FROM sync_meta WHERE id = 1")).toString();
    if (!stored.isEmpty())
        return stored;
    // Four 32-bit words become 32 hexadecimal characters, of which the invoice number shows the
    // first four.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString made =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    db.execute(QStringLiteral("UPDATE sync_meta SET device_id = ? WHERE id = 1"), {made});
    return made;
}

// Checks figures, rights and stock in that order, then writes the sale and returns its row id.
// Subtotal, tax and total are taken from the caller and not recomputed from the lines.
QCoro::Task<qint64> DatabaseHelper::saveSale(QString shopId, QString username,
                                             std::optional<qint64> customerId, QString customerName,
                                             QList<QVariantMap> items, double subtotal, double tax,
                                             double discount, double total, double cashAmount,
                                             double cardAmount, double dueAmount)
{
    // The session is read here, before the job is queued, and the job captures the copies. A
    // change of user while it waits therefore does not alter whose rights are checked or whose
    // name goes on the stock moves.
    const QString role = SessionService::currentRole;
    const QString sessionUsername = SessionService::currentUsername;
    auto job = [=, this](Connection& db) {
        // An amount that overflowed on its way here (or a figure that is not a number) is never
        // stored: it would poison every sum it enters.
        bool finite = std::isfinite(subtotal) && std::isfinite(tax) && std::isfinite(discount) &&
                      std::isfinite(total) && std::isfinite(cashAmount) && std::isfinite(cardAmount) &&
                      std::isfinite(dueAmount);
        // A field missing from a line converts to 0 and passes; an infinity or a NaN fails.
        for (const QVariantMap& line : items)
            for (const char* field : {"price", "line_total", "buying_cost"})
                finite = finite && std::isfinite(line.value(key(field)).toDouble());
        if (!finite)
            throw DbRuleException(QStringLiteral("amount_out_of_range"));
        // Both rights are asked before the transaction opens, so a refusal writes nothing. The
        // right to sell below stock is the session role's, never the caller's word.
        if (dueAmount > 0)
            _requirePermission(db, shopId, role, QStringLiteral("sell_due"));
        const bool skipStockCheck = hasPermission(db, shopId, role, QStringLiteral("zero_stock_sale"));

        Transaction tx(db);
        // Taken once, so the stored sale date and the month in the invoice number cannot disagree
        // around midnight.
        const QString saleDate = _now();

        if (!skipStockCheck) {
            // Quantities are summed per product before comparing: lines of 3 and 4 units of one
            // product need 7, so a stock of 5 is refused although each line alone would fit. QHash
            // has no fixed order, so the list remembers the order of first appearance and the
            // first short product in the sale is the one reported.
            QList<qint64> order;
            QHash<qint64, qint64> wanted;
            QHash<qint64, QString> names;
            for (const QVariantMap& line : items) {
                const QVariant product = line.value(key("product_id"));
                if (product.isNull())
                    continue;
                const qint64 id = product.toLongLong();
                // Must come before the addition below, since operator[] creates the entry and the
                // product would then look already seen.
                if (!wanted.contains(id)) {
                    order.append(id);
                    names.insert(id, line.value(key("product_name")).toString());
                }
                wanted[id] += wholeNumber(line.value(key("quantity")));
            }
            for (const qint64 id : order) {
                const qint64 stock = wholeNumber(
                    db.scalar(QStringLiteral("SELECT stock FROM pos_products WHERE id = ?"), {id}));
                if (stock < wanted.value(id))
                    throw DbRuleException(QStringLiteral("stock_insufficient"),
                                          names.value(id) + QStringLiteral(" (") + QString::number(stock) +
                                              QStringLiteral(")"));
            }
        }

        const auto atLeastZero = [](double value) { return value < 0 ? 0.0 : value; };
        const double sub = atLeastZero(subtotal);
        const double taxed = atLeastZero(tax);
        const double totalDue = atLeastZero(total);
        const double card = atLeastZero(cardAmount);
        const double due = atLeastZero(dueAmount);
        // The discount cannot exceed what it is taken from: subtotal 20, tax 2 and discount 30
        // store a discount of 22.
        const double cut = std::min(atLeastZero(discount), sub + taxed);
        double cash = atLeastZero(cashAmount);
        // The change handed back comes out of the cash; the card part stays as paid.
        const double change = std::max(0.0, cash + card - totalDue);
        // With a total of 80, cash 50 and card 50, the change is 20 and the stored cash 30. If the
        // card alone exceeds the total, the cash stops at 0.
        cash = std::max(0.0, cash - change);

        // Expects the date text to start with year and month as in 2031-07, which gives 3107. With
        // a device id beginning a1b2 the prefix is "3107-A1B2-".
        const QString prefix = saleDate.mid(2, 2) + saleDate.mid(5, 2) + QLatin1Char('-') +
                               _saleDeviceId(db).left(4).toUpper() + QLatin1Char('-');
        // The highest running number of this shop, month and device, read from one index entry: the
        // number is not padded past four digits, so it is compared as a number, never as text. A sale
        // that arrives later with a lower number cannot make the next one repeat a number.
        const QString highest =
            QStringLiteral("CAST(substr(invoice_number, %1) AS INTEGER)").arg(prefix.size() + 1);
        // SQLite's substr counts from 1, so after a ten-character prefix the number starts at
        // position 11. The cast ranks 10000 above 9999, where text order would put it below.
        const QVariant last =
            db.scalar(QStringLiteral("SELECT %1 FROM pos_sales WHERE shop_id = ? AND "
                                     "substr(invoice_number, 1, %2) = ? ORDER BY %1 DESC LIMIT 1")
                          .arg(highest)
                          .arg(prefix.size()),
                      {shopId, prefix});
        // Numbering starts at 1 when the prefix has no sale yet. The upper bound below keeps the
        // addition from overflowing.
        qint64 running = 1;
        if (!last.isNull() && last.toLongLong() >= 0 &&
            last.toLongLong() < std::numeric_limits<qint64>::max())
            running = last.toLongLong() + 1;
        // Padding never shortens: 7 becomes 0007 and 12345 stays as it is.
        const QString invoiceNumber = prefix + QString::number(running).rightJustified(4, QLatin1Char('0'));

        // Amounts are rounded only here, after the change was worked out on the unrounded figures.
        // A sale without a customer id stores NULL. The username is the one passed in, while the
        // stock moves below carry the session's.
        const qint64 saleId = db.insert(
            QStringLiteral(
                "INSERT INTO pos_sales (shop_id, username, customer_id, customer_name, sale_date, "
                "invoice_number, subtotal, tax, discount, total, cash_amount, card_amount, due_amount) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {shopId, username, customerId ? QVariant(*customerId) : QVariant(), customerName, saleDate,
             invoiceNumber, _r2(sub), _r2(taxed), _r2(cut), _r2(totalDue), _r2(cash), _r2(card), _r2(due)});

        for (const QVariantMap& line : items) {
            const QVariant product = line.value(key("product_id"));
            // This is the cost of the whole line, not of one unit: refundSaleItem divides it by
            // the quantity sold. A line without a cost is stored with 0.
            const QVariant cost = line.value(key("buying_cost"));
            db.insert(
                QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, "
                               "price, quantity, line_total, buying_cost) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {saleId, shopId, product, line.value(key("product_name")), line.value(key("price")),
                 line.value(key("quantity")), line.value(key("line_total")),
                 cost.isNull() ? QVariant(0.0) : cost});
            // Moved even when the check was skipped, so stock may go below zero.
            if (!product.isNull())
                _recordStockMove(db, -wholeNumber(line.value(key("quantity"))), product.toLongLong(),
                                 QStringLiteral("sale"), shopId, invoiceNumber, sessionUsername);
        }
        // Reached only when the sale, its lines and the stock moves have all been written; an
        // exception above skips it.
        tx.commit();
        return saleId;
    };
    co_return co_await _worker.run(job);
}

// Takes back some units of one sold line at the given unit price. Each check throws its own error
// code, and nothing is inserted until the last has passed, the cap on the line's total amount.
QCoro::Task<> DatabaseHelper::refundSaleItem(QString shopId, QString username, qint64 saleItemId,
                                             qint64 quantity, double unitPrice)
{
    const QString role = SessionService::currentRole;
    const QString sessionUsername = SessionService::currentUsername;
    auto job = [=, this](Connection& db) {
        _requirePermission(db, shopId, role, QStringLiteral("refund"));
        Transaction tx(db);
        // The row holds the line's columns together with the sale's figures, so it can serve as
        // both arguments of the paid-price helpers. The sale's shop has an alias to keep it apart
        // from the shop_id that i.* brings along.
        const auto line = db.queryOne(
            QStringLiteral(
                "SELECT i.*, s.shop_id AS sale_shop_id, s.sale_date, s.subtotal, s.discount, s.total, "
                "s.due_amount, s.invoice_number FROM pos_sale_items i "
                "JOIN pos_sales s ON s.id = i.sale_id WHERE i.id = ?"),
            {saleItemId});
        // A line of another shop gets the same answer as one that does not exist.
        if (!line || line->value(key("sale_shop_id")).toString() != shopId)
            throw DbRuleException(QStringLiteral("refund_error_not_found"));
        if (!isToday(line->value(key("sale_date")).toString()))
            throw DbRuleException(QStringLiteral("refund_error_not_today"));
        if (line->value(key("due_amount")).toDouble() > 0)
            throw DbRuleException(QStringLiteral("refund_error_due_sale"));

        const qint64 sold = wholeNumber(line->value(key("quantity")));
        // Deleted refunds are left out, so their units can be refunded again.
        const qint64 refunded = wholeNumber(db.scalar(
            QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM pos_refunds WHERE sale_item_id = ? "
                           "AND is_deleted = 0"),
            {saleItemId}));
        // The detail is the quantity still open: with 5 sold and 3 refunded, a request for 3 is
        // refused with 2.
        if (quantity < 1 || sold - refunded < quantity)
            throw DbRuleException(QStringLiteral("refund_error_exceeds"), QString::number(sold - refunded));

        // The highest unit price accepted; the half cent added in the check below tolerates
        // floating-point differences.
        const double paid = _paidUnitPrice(*line, *line);
        // Written so that a price that is not a number is refused too.
        if (!(unitPrice >= 0 && unitPrice <= paid + 0.005))
            throw DbRuleException(QStringLiteral("refund_error_price"), Money::amount(paid, 2));

        // The refunds of a line never return more than was paid for it: unit prices rounded up
        // would add a cent or so over its units, so the last units take what is left.
        const double left =
            std::max(0.0, _r2(_paidLineAmount(*line, *line) - _refundedAmount(db, saleItemId)));
        double amount = _r2(unitPrice * static_cast<double>(quantity));
        // Take 3 units paid 20.00 in all, refunded one by one at 6.67. After two, 13.34 is
        // returned and 6.66 left, so the third is cut to 6.66. The cut applies only when the
        // request covers every remaining unit; otherwise it is refused with what is left as the
        // detail.
        if (amount > left) {
            if (sold - refunded != quantity)
                throw DbRuleException(QStringLiteral("refund_error_price"), Money::amount(left, 2));
            amount = left;
        }

        const QVariant product = line->value(key("product_id"));
        // The refund carries its share of the line's cost: a cost of 9.00 for 3 units gives 6.00
        // when 2 come back.
        const double unitCost =
            sold < 1 ? 0.0 : line->value(key("buying_cost")).toDouble() / static_cast<double>(sold);
        // sell_price receives the amount for all the units of this refund, which _refundedAmount
        // relies on. A line without a product is stored with product id 0.
        db.insert(QStringLiteral(
                      "INSERT INTO pos_refunds (shop_id, sale_id, sale_item_id, product_id, product_name, "
                      "sell_price, buying_cost, quantity, refund_date, username) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {shopId, line->value(key("sale_id")), saleItemId,
                   product.isNull() ? QVariant(qint64(0)) : product, line->value(key("product_name")), amount,
                   _r2(unitCost * static_cast<double>(quantity)), quantity, _now(), username});
        // The quantity is positive here, the opposite of the sale's move, and carries the same
        // invoice number.
        if (!product.isNull())
            _recordStockMove(db, quantity, product.toLongLong(), QStringLiteral("refund"), shopId,
                             line->value(key("invoice_number")).toString(), sessionUsername);
        tx.commit();
    };
    co_await _worker.run(job);
}

// Returns today's sales without a due amount, each with its lines under "items". Every line also
// gets its refunded and remaining quantity, the amount still refundable and the highest unit
// price. Lines already refunded in full stay in the list with a remaining quantity of 0.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::getTodayRefundableSales(QString shopId)
{
    auto job = [=](Connection& db) {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Dates are compared as text, which works because ISO dates sort by time. The upper bound
        // has six decimals so that times with microseconds in the last second of the day are
        // included.
        QList<QVariantMap> sales = db.query(
            QStringLiteral("SELECT * FROM pos_sales WHERE shop_id = ? AND sale_date BETWEEN ? AND ? "
                           "AND due_amount <= 0 ORDER BY sale_date DESC"),
            {shopId, today + QStringLiteral("T00:00:00.000"), today + QStringLiteral("T23:59:59.999999")});
        for (QVariantMap& sale : sales) {
            QList<QVariantMap> lines = db.query(
                QStringLiteral("SELECT i.*, COALESCE((SELECT SUM(r.quantity) FROM pos_refunds r "
                               "WHERE r.sale_item_id = i.id AND r.is_deleted = 0), 0) AS refunded_qty "
                               "FROM pos_sale_items i WHERE i.sale_id = ? ORDER BY i.id"),
                {sale.value(key("id"))});
            QVariantList items;
            for (QVariantMap& line : lines) {
                line.insert(key("remaining_qty"), wholeNumber(line.value(key("quantity"))) -
                                                      wholeNumber(line.value(key("refunded_qty"))));
                const qint64 remaining = line.value(key("remaining_qty")).toLongLong();
                const double left =
                    std::max(0.0, _r2(_paidLineAmount(line, sale) -
                                      _refundedAmount(db, line.value(key("id")).toLongLong())));
                line.insert(key("refundable_amount"), left);
                // The last unit is offered at what is left of the line, never above it.
                const double unit = _paidUnitPrice(line, sale);
                // Only a single remaining unit needs the lower price, such as 6.66 instead of
                // 6.67. For several units refunded together, refundSaleItem cuts the sum itself.
                line.insert(key("max_unit_price"), remaining == 1 ? std::min(unit, left) : unit);
                items.append(line);
            }
            sale.insert(key("items"), items);
        }
        return sales;
    };
    co_return co_await _worker.run(job);
}

// Lists the shop's sales newest first, those with a due amount included, unlike
// getTodayRefundableSales.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::getSales(QString shopId)
{
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT * FROM pos_sales WHERE shop_id = ? ORDER BY sale_date DESC"),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getSaleItems(qint64 saleId)
{
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT * FROM pos_sale_items WHERE sale_id = ? ORDER BY id"),
                        {saleId});
    };
    co_return co_await _worker.run(job);
}

// An empty result means that no sale has this id; the caller must test for it before reading the
// row.
QCoro::Task<std::optional<QVariantMap>> DatabaseHelper::getSaleById(qint64 saleId)
{
    auto job = [=](Connection& db) {
        return db.queryOne(QStringLiteral("SELECT * FROM pos_sales WHERE id = ?"), {saleId});
    };
    co_return co_await _worker.run(job);
}
