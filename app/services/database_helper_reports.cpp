#include "services/database_helper.h"

#include "services/store_values.h"
#include "services/sync_schema.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Fixed-width fields from year down to millisecond make text order equal time order, which BETWEEN
// and the std::max and std::min below depend on.
const QString kIsoMillis = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");

// A key that is absent or NULL reads as 0.0, so the summaries can add up without testing each
// value.
double number(const QVariantMap& row, const QString& key)
{
    return row.value(key).toDouble();
}

// Every period question on sales filters this way, which the (shop_id, sale_date) index answers.
const char* const kSalesOfPeriod = "FROM pos_sales s WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?";

// Puts the shared FROM and WHERE between a column list and an optional GROUP BY or ORDER BY.
// Whatever a caller adds, the values to bind stay shop, from, to, in that order.
QString salesQuery(const QString& select, const QString& tail = QString())
{
    return QStringLiteral("SELECT %1 %2 %3").arg(select, QLatin1String(kSalesOfPeriod), tail);
}

enum class Bucket { Day, Month };

// Sales counted and summed per calendar day or month, newest first, only for days or months with
// sales, at most `limit` of them (all when 0). Walks down from the period's end: the newest sale
// left names the next bucket (one step into the index), then one range question sums that bucket,
// answered from the (shop, date, amounts) index alone. Empty buckets cost nothing, and a chart of
// the newest months reads only those months however long the shop's history is.
QList<QVariantMap> salesByCalendar(Connection& db, const QString& shopId, const QString& from,
                                   const QString& to, Bucket bucket, qsizetype limit)
{
    QList<QVariantMap> rows;
    const int keyLength = bucket == Bucket::Day ? 10 : 7;
    const QString key = bucket == Bucket::Day ? QStringLiteral("day") : QStringLiteral("month");
    const QString newestSql = QStringLiteral("SELECT MAX(sale_date) FROM pos_sales "
                                             "WHERE shop_id = ? AND sale_date BETWEEN ? AND ?");
    const QString sumsSql = QStringLiteral(
        "SELECT COUNT(*) AS sale_count, TOTAL(total) AS total_amount FROM pos_sales "
        "INDEXED BY idx_pos_sales_shop_date_amounts WHERE shop_id = ? AND sale_date BETWEEN ? AND ?");
    const QString laterSql = QStringLiteral(
        "SELECT 1 FROM pos_sales WHERE shop_id = ? AND sale_date > ? AND sale_date <= ? LIMIT 1");
    const QString keptSql = QStringLiteral(
        "SELECT sale_count, total_amount FROM pos_sales_months WHERE shop_id = ? AND month = ?");
    auto endOf = [](const QDate& date) {
        return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59.999999");
    };
    QString high = to;
    while (limit <= 0 || rows.size() < limit) {
        const QVariant newest = db.scalar(newestSql, {shopId, from, high});
        if (newest.isNull())
            break;
        const QString stamp = newest.toString();
        const QDate month = QDate::fromString(stamp.left(7) + QStringLiteral("-01"), Qt::ISODate);
        if (!month.isValid())
            break;
        const QDate day = QDate::fromString(stamp.left(10), Qt::ISODate);
        if (!day.isValid() && bucket == Bucket::Day) {
            // A day its month does not have ("2025-06-31", "2025-06-00") lies in no day: on below
            // it, within its month or before it.
            high = endOf(month.addMonths(1).addDays(-1));
            if (high >= stamp)
                high = endOf(month.addDays(-1));
            if (high < from)
                break;
            continue;
        }
        const QDate first = bucket == Bucket::Day ? day : month;
        const QDate last = bucket == Bucket::Day ? day : month.addMonths(1).addDays(-1);
        const QString firstText = first.toString(QStringLiteral("yyyy-MM-dd"));
        const QString start = firstText + QStringLiteral("T00:00:00.000");
        const QString end = endOf(last);
        std::optional<QVariantMap> row;
        // A month that lies wholly in the period, none of its sales after the period's end, is read
        // from the kept month sums; any other bucket is asked of its stretch of the sales.
        if (bucket == Bucket::Month && from <= start &&
            (high >= end || !db.scalar(laterSql, {shopId, high, end}).isValid()))
            row = db.queryOne(keptSql, {shopId, firstText.left(7)});
        else
            row = db.queryOne(sumsSql, {shopId, std::max(from, start), std::min(high, end)});
        // A stamp outside its own bucket's bounds (an odd form) falls in no bucket.
        if (row && row->value(QStringLiteral("sale_count")).toLongLong() != 0) {
            row->insert(key, firstText.left(keyLength));
            rows.append(*row);
        }
        high = endOf(first.addDays(-1));
        if (high < from)
            break;
    }
    return rows;
}

} // namespace

// ---- Periods ----

QString DatabaseHelper::_periodStart(const QDateTime& from)
{
    // A UTC moment is first turned into local time, since periods are cut by local dates. At
    // UTC+2, 22:00 UTC on March 4 becomes 2024-03-05T00:00:00.000.
    return from.toLocalTime().toString(kIsoMillis);
}

// Formats the inclusive upper bound. As text, 23:59:59.999500 sorts after 23:59:59.999, so a
// millisecond bound would leave such a sale out of its day. Callers get whole days by passing an
// end within that last second.
QString DatabaseHelper::_periodEnd(const QDateTime& to)
{
    const QDateTime local = to.toLocalTime();
    const QTime time = local.time();
    // Stamps carry microseconds; a day's end must take in its whole last second.
    if (time.hour() == 23 && time.minute() == 59 && time.second() == 59)
        return local.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59.999999");
    return local.toString(kIsoMillis);
}

// Runs one SELECT for a shop and a period. The statement must hold exactly three placeholders, in
// the order shop, from, to. Parameters come by value because references could dangle once the
// coroutine suspends.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::_periodRows(QString sql, QString shopId, QDateTime from,
                                                            QDateTime to)
{
    auto job = [sql, shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        return db.query(sql, {shopId, from, to});
    };
    co_return co_await _worker.run(job);
}

// ---- Summaries ----

QVariantMap DatabaseHelper::_paymentTypes(Connection& db, const QString& shopId, const QString& from,
                                          const QString& to)
{
    // An aggregate without GROUP BY returns one row even when no sale matches, which is why the
    // row is dereferenced untested below. TOTAL, unlike SUM, gives 0.0 and not NULL over nothing.
    const auto row =
        db.queryOne(salesQuery(QStringLiteral("TOTAL(s.cash_amount) AS cash, TOTAL(s.card_amount) AS card, "
                                              "TOTAL(s.due_amount) AS due")),
                    {shopId, from, to});
    return {{QStringLiteral("cash"), number(*row, QStringLiteral("cash"))},
            {QStringLiteral("card"), number(*row, QStringLiteral("card"))},
            {QStringLiteral("due"), number(*row, QStringLiteral("due"))}};
}

// Extends the map from _paymentTypes, taken by value, with four drawer entries; card and due pass
// through untouched. With cash 500, customer payments 50, refunds 40 and cash expenses 20,
// net_cash is 500 + 50 - (40 + 20) = 490.
QVariantMap DatabaseHelper::_cashDrawer(Connection& db, const QString& shopId, const QString& from,
                                        const QString& to, QVariantMap summary)
{
    const double refunds = db.scalar(QStringLiteral("SELECT TOTAL(sell_price) FROM pos_refunds "
                                                    "WHERE shop_id = ? AND refund_date BETWEEN ? AND ?"),
                                     {shopId, from, to})
                               .toDouble();
    const double payments = db.scalar(QStringLiteral("SELECT TOTAL(amount) FROM pos_due_payments "
                                                     "WHERE shop_id = ? AND payment_date BETWEEN ? AND ?"),
                                      {shopId, from, to})
                                .toDouble();
    // Only expenses paid in cash leave the drawer; _financial counts the others as well.
    const double cashExpenses =
        db.scalar(QStringLiteral("SELECT TOTAL(amount) FROM pos_expenses WHERE shop_id = ? "
                                 "AND expense_date BETWEEN ? AND ? AND payment_method = 'cash'"),
                  {shopId, from, to})
            .toDouble();
    const double cash = number(summary, QStringLiteral("cash"));
    summary.insert(QStringLiteral("customer_payments"), payments);
    summary.insert(QStringLiteral("refunds"), refunds);
    summary.insert(QStringLiteral("cash_expenses"), cashExpenses);
    summary.insert(QStringLiteral("net_cash"), cash + payments - (refunds + cashExpenses));
    return summary;
}

// Works out revenue, cost and profit from separate sums. Take subtotal 1000, discount 100, refunds
// 50, line cost 600, refunded cost 30, expenses 80 and a tax rate of 10. Net revenue is 850, cost
// 570, gross profit 280 and profit 200; the margin is about 23.5 percent and shop_tax is 20.
// Purchases are reported but not taken off the profit.
QVariantMap DatabaseHelper::_financial(Connection& db, const QString& shopId, const QString& from,
                                       const QString& to)
{
    const QVariantList period{shopId, from, to};
    const auto sales =
        *db.queryOne(salesQuery(QStringLiteral("TOTAL(s.subtotal) AS s, TOTAL(s.discount) AS d, "
                                               "TOTAL(s.tax) AS t, TOTAL(s.total) AS v")),
                     period);
    // Asked apart from the sale sums: joined to the lines, a sale with three lines would add its
    // subtotal three times.
    const double lineCost = db.scalar(QStringLiteral("SELECT TOTAL(i.buying_cost) FROM pos_sales s "
                                                     "JOIN pos_sale_items i ON i.sale_id = s.id "
                                                     "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?"),
                                      period)
                                .toDouble();
    // Refunds count by the date of the refund, not of the sale, and lower both revenue and cost of
    // goods.
    const auto refunds =
        *db.queryOne(QStringLiteral("SELECT TOTAL(sell_price) AS r, TOTAL(buying_cost) AS rc "
                                    "FROM pos_refunds WHERE shop_id = ? "
                                    "AND refund_date BETWEEN ? AND ?"),
                     period);
    const double expenses = db.scalar(QStringLiteral("SELECT TOTAL(amount) FROM pos_expenses "
                                                     "WHERE shop_id = ? AND expense_date BETWEEN ? AND ?"),
                                      period)
                                .toDouble();
    const double purchases =
        db.scalar(QStringLiteral("SELECT TOTAL(buying_price * quantity) FROM pos_purchases "
                                 "WHERE shop_id = ? AND purchase_date BETWEEN ? AND ?"),
                  period)
            .toDouble();
    // A shop without a settings row gives an invalid value, read as a rate of 0.
    const double taxRate =
        db.scalar(QStringLiteral("SELECT govt_tax_percent FROM pos_settings WHERE shop_id = ?"), {shopId})
            .toDouble();

    const double subtotal = number(sales, QStringLiteral("s"));
    const double discount = number(sales, QStringLiteral("d"));
    const double refunded = number(refunds, QStringLiteral("r"));
    const double netRevenue = subtotal - discount - refunded;
    const double cost = lineCost - number(refunds, QStringLiteral("rc"));
    const double grossProfit = netRevenue - cost;
    const double profit = grossProfit - expenses;
    // Margin and shop tax fall back to 0 when net revenue or profit is not positive, which avoids
    // a division by zero and a negative tax on a loss.
    return {
        {QStringLiteral("total_buying_cost"), cost},
        {QStringLiteral("total_sales"), number(sales, QStringLiteral("v")) - refunded},
        {QStringLiteral("total_refunds"), refunded},
        {QStringLiteral("total_expenses"), expenses},
        {QStringLiteral("total_purchases"), purchases},
        {QStringLiteral("customer_tax"), number(sales, QStringLiteral("t"))},
        {QStringLiteral("gross_profit"), grossProfit},
        {QStringLiteral("profit"), profit},
        {QStringLiteral("profit_margin"), netRevenue > 0 ? profit / netRevenue * 100 : 0.0},
        {QStringLiteral("shop_tax"), profit > 0 ? taxRate * profit / 100 : 0.0},
    };
}

QCoro::Task<QVariantMap> DatabaseHelper::getPaymentTypesReport(QString shopId, QDateTime from, QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        return _paymentTypes(db, shopId, from, to);
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QVariantMap> DatabaseHelper::getCashDrawerSummary(QString shopId, QDateTime from, QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        return _cashDrawer(db, shopId, from, to, _paymentTypes(db, shopId, from, to));
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QVariantMap> DatabaseHelper::getFinancialSummary(QString shopId, QDateTime from, QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        return _financial(db, shopId, from, to);
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QVariantMap> DatabaseHelper::getDaySummary(QString shopId, QDateTime day)
{
    const QDate date = day.toLocalTime().date();
    // The day's first moment, which is not 00:00 where the clocks skip midnight.
    const QString from = _periodStart(date.startOfDay());
    const QString to = _periodEnd(QDateTime(date, QTime(23, 59, 59)));
    auto job = [shopId, from, to](Connection& db) {
        const QVariantMap payments = _paymentTypes(db, shopId, from, to);
        const QVariantMap financial = _financial(db, shopId, from, to);
        const QVariantMap drawer = _cashDrawer(db, shopId, from, to, payments);
        return QVariantMap{
            {QStringLiteral("sales"), number(financial, QStringLiteral("total_sales"))},
            {QStringLiteral("due"), number(payments, QStringLiteral("due"))},
            {QStringLiteral("gross_profit"), number(financial, QStringLiteral("gross_profit"))},
            {QStringLiteral("profit"), number(financial, QStringLiteral("profit"))},
            {QStringLiteral("cash"), number(payments, QStringLiteral("cash"))},
            {QStringLiteral("card"), number(payments, QStringLiteral("card"))},
            {QStringLiteral("refunds"), number(financial, QStringLiteral("total_refunds"))},
            {QStringLiteral("expenses"), number(financial, QStringLiteral("total_expenses"))},
            {QStringLiteral("purchases"), number(financial, QStringLiteral("total_purchases"))},
            {QStringLiteral("customer_payments"), number(drawer, QStringLiteral("customer_payments"))},
            {QStringLiteral("net_cash"), number(drawer, QStringLiteral("net_cash"))},
        };
    };
    co_return co_await _worker.run(job);
}

// ---- Grouped reports ----

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getDailySalesReport(QString shopId, QDateTime from,
                                                                    QDateTime to, int newest)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to), newest](Connection& db) {
        return salesByCalendar(db, shopId, from, to, Bucket::Day, newest);
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getMonthlySalesReport(QString shopId, QDateTime from,
                                                                      QDateTime to, int newest)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to), newest](Connection& db) {
        return salesByCalendar(db, shopId, from, to, Bucket::Month, newest);
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCategorySalesReport(QString shopId, QDateTime from,
                                                                       QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        // Summed here, not grouped in SQL: SQLite would sort every line of the period by its
        // group's name, and look up each line's product on the way. The lines are summed per
        // product, then each product's category is read once.
        double withoutCategory = 0;
        bool anyWithoutCategory = false;
        auto uncategorized = [&](double amount) {
            withoutCategory += amount;
            anyWithoutCategory = true;
        };
        // Product ids are the table's row numbers, so they lie in a narrow range: the amounts are
        // summed in place, per id. An id outside that range names no product.
        const QVariant lowest = db.scalar(QStringLiteral("SELECT MIN(id) FROM pos_products"));
        const QVariant highest = db.scalar(QStringLiteral("SELECT MAX(id) FROM pos_products"));
        const qint64 low = lowest.toLongLong();
        const qint64 high = highest.toLongLong();
        const bool dense = !lowest.isNull() && quint64(high) - quint64(low) < (quint64(1) << 20);
        const size_t span = dense ? size_t(high - low) + 1 : 0;
        std::vector<double> amounts(span, 0.0);
        // 1 for a product with lines, 2 once its category is known.
        std::vector<quint8> state(span, 0);
        qsizetype soldCount = 0;
        qint64 soldLow = high;
        qint64 soldHigh = low;
        QHash<qint64, double> scattered; // without a narrow range
        db.forEachRow(QStringLiteral("SELECT i.product_id, i.line_total "
                                     "FROM pos_sales s JOIN pos_sale_items i ON i.sale_id = s.id "
                                     "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?"),
                      {shopId, from, to}, [&](const Statement& line) {
                          const double amount = line.real(1);
                          const qint64 id = line.int64(0);
                          if (line.isNull(0)) {
                              uncategorized(amount);
                          } else if (!dense) {
                              scattered[id] += amount;
                          } else if (id < low || id > high) {
                              uncategorized(amount);
                          } else {
                              const size_t at = size_t(id - low);
                              amounts[at] += amount;
                              if (!state[at]) {
                                  state[at] = 1;
                                  ++soldCount;
                                  soldLow = std::min(soldLow, id);
                                  soldHigh = std::max(soldHigh, id);
                              }
                          }
                      });
        // Each product's amount goes to its category, in id order; a product without one (or
        // gone) counts as uncategorized.
        QHash<qint64, double> byCategory;
        const QString categorySql = QStringLiteral(
            "SELECT id, category_id FROM pos_products INDEXED BY idx_pos_products_id_category WHERE id %1");
        auto toCategory = [&](const Statement& product) {
            const qint64 id = product.int64(0);
            if (product.isNull(1) || id < low || id > high || state[size_t(id - low)] != 1)
                return;
            state[size_t(id - low)] = 2;
            byCategory[product.int64(1)] += amounts[size_t(id - low)];
        };
        if (soldCount > 0 && quint64(soldHigh - soldLow) / 16 < quint64(soldCount)) {
            // Many: one ordered pass over their stretch of the small (id, category) index.
            db.forEachRow(categorySql.arg(QLatin1String("BETWEEN ? AND ?")), {soldLow, soldHigh}, toCategory);
        } else if (soldCount > 0) {
            // A few far apart: one step into the index each.
            for (qint64 id = soldLow; id <= soldHigh; ++id)
                if (state[size_t(id - low)] == 1)
                    db.forEachRow(categorySql.arg(QLatin1String("= ?")), {id}, toCategory);
        }
        for (size_t at = 0; at < span; ++at)
            if (state[at] == 1)
                uncategorized(amounts[at]);
        QList<qint64> others = scattered.keys();
        std::sort(others.begin(), others.end());
        for (const qint64 id : std::as_const(others)) {
            std::optional<qint64> category;
            db.forEachRow(categorySql.arg(QLatin1String("= ?")), {id}, [&](const Statement& product) {
                if (!product.isNull(1))
                    category = product.int64(1);
            });
            if (category)
                byCategory[*category] += scattered.value(id);
            else
                uncategorized(scattered.value(id));
        }
        // Lines of no product, of a product that is gone, or whose category is missing, gone or
        // unnamed, fall under "Uncategorized"; categories of one name make one group.
        const QString uncategorizedName = QStringLiteral("Uncategorized");
        struct Group
        {
            QString name;
            double total = 0;
        };
        QList<Group> groups;
        QHash<QString, qsizetype> byName;
        auto add = [&](const QString& name, double amount) {
            const auto found = byName.constFind(name);
            if (found != byName.constEnd()) {
                groups[*found].total += amount;
                return;
            }
            byName.insert(name, groups.size());
            groups.append({name, amount});
        };
        if (anyWithoutCategory)
            add(uncategorizedName, withoutCategory);
        for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it) {
            const QVariant name =
                db.scalar(QStringLiteral("SELECT name FROM pos_categories WHERE id = ?"), {it.key()});
            add(name.isNull() ? uncategorizedName : name.toString(), it.value());
        }
        // Largest first, then by name as SQLite orders text (its UTF-8 bytes).
        std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
            if (a.total != b.total)
                return a.total > b.total;
            return a.name.toUtf8() < b.name.toUtf8();
        });
        QList<QVariantMap> rows;
        rows.reserve(groups.size());
        for (const Group& group : std::as_const(groups))
            rows.append(
                {{QStringLiteral("group_name"), group.name}, {QStringLiteral("total_amount"), group.total}});
        return rows;
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getTopProductsInRange(QString shopId, QDateTime from,
                                                                      QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        // Summed per stored name here: grouped in SQL, every line of the period would be sorted by
        // its name first. The sums follow SQLite's: the quantity stays a whole number while every
        // quantity is one, and is null when none is given.
        struct Sold
        {
            QByteArray name;
            bool noName = false;
            qint64 wholeQuantity = 0;
            double quantity = 0;
            bool anyQuantity = false;
            bool fractional = false;
            double amount = 0;
        };
        QList<Sold> sold;
        QHash<QByteArray, qsizetype> byName;
        qsizetype unnamed = -1;
        db.forEachRow(QStringLiteral("SELECT i.product_name, i.quantity, i.line_total "
                                     "FROM pos_sales s JOIN pos_sale_items i ON i.sale_id = s.id "
                                     "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?"),
                      {shopId, from, to}, [&](const Statement& line) {
                          const QByteArrayView name = line.utf8(0);
                          qsizetype at = unnamed;
                          if (name.isNull()) {
                              if (unnamed < 0) {
                                  unnamed = at = sold.size();
                                  sold.append({QByteArray(), true});
                              }
                          } else {
                              // Looked up without a copy; only a new name is copied.
                              const auto found =
                                  byName.constFind(QByteArray::fromRawData(name.data(), name.size()));
                              if (found != byName.constEnd()) {
                                  at = *found;
                              } else {
                                  at = sold.size();
                                  const QByteArray key(name.data(), name.size());
                                  byName.insert(key, at);
                                  sold.append({key});
                              }
                          }
                          Sold& product = sold[at];
                          if (!line.isNull(1)) {
                              product.anyQuantity = true;
                              if (line.isInteger(1)) {
                                  product.wholeQuantity += line.int64(1);
                                  product.quantity += double(line.int64(1));
                              } else {
                                  product.fractional = true;
                                  product.quantity += line.real(1);
                              }
                          }
                          product.amount += line.real(2);
                      });
        // Largest amount first, then by name as SQLite orders text (no name first).
        auto before = [](const Sold& a, const Sold& b) {
            if (a.amount != b.amount)
                return a.amount > b.amount;
            if (a.noName != b.noName)
                return a.noName;
            return a.name < b.name;
        };
        const qsizetype shown = std::min<qsizetype>(5, sold.size());
        std::partial_sort(sold.begin(), sold.begin() + shown, sold.end(), before);
        QList<QVariantMap> rows;
        for (qsizetype i = 0; i < shown; ++i) {
            const Sold& product = sold[i];
            QVariant quantity;
            if (product.anyQuantity)
                quantity = product.fractional ? QVariant(product.quantity) : QVariant(product.wholeQuantity);
            rows.append({{QStringLiteral("product_name"),
                          product.noName ? QVariant() : QVariant(QString::fromUtf8(product.name))},
                         {QStringLiteral("total_qty"), quantity},
                         {QStringLiteral("total_amount"), product.amount}});
        }
        return rows;
    };
    co_return co_await _worker.run(job);
}

// GROUP BY 1 means the COALESCE result. Naming customer_name there would make SQLite group by the
// column itself and part sales with no name from those stored as Walking Customer. Customers who
// share a name share a row.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::getTopCustomers(QString shopId, QDateTime from, QDateTime to)
{
    co_return co_await _periodRows(
        salesQuery(QStringLiteral("COALESCE(s.customer_name, 'Walking Customer') AS customer_name, "
                                  "COUNT(*) AS sale_count, TOTAL(s.total) AS total_amount"),
                   QStringLiteral("GROUP BY 1 ORDER BY total_amount DESC, customer_name LIMIT 5")),
        shopId, from, to);
}

// ---- Row lists ----

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getSalesInRange(QString shopId, QDateTime from, QDateTime to)
{
    co_return co_await _periodRows(
        salesQuery(QStringLiteral("s.*"), QStringLiteral("ORDER BY s.sale_date DESC, s.id DESC")), shopId,
        from, to);
}

QCoro::Task<SaleList> DatabaseHelper::getSaleListInRange(QString shopId, QDateTime from, QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        SaleList sales;
        auto text = [](QByteArrayView utf8) {
            return utf8.isNull() ? std::optional<QString>() : std::optional<QString>(QString::fromUtf8(utf8));
        };
        db.forEachRow(
            salesQuery(QStringLiteral("s.id, s.invoice_number, s.customer_name, s.sale_date, s.total, "
                                      "s.cash_amount, s.card_amount, s.due_amount"),
                       QStringLiteral("ORDER BY s.sale_date DESC, s.id DESC")),
            {shopId, from, to}, [&](const Statement& row) {
                SaleListRow sale;
                sale.id = row.int64(0);
                sale.invoiceNumber = text(row.utf8(1));
                sale.customerName = text(row.utf8(2));
                sale.saleDate = QString::fromUtf8(row.utf8(3));
                sale.total = row.real(4);
                sale.cashAmount = row.real(5);
                sale.cardAmount = row.real(6);
                sale.dueAmount = row.real(7);
                sales.append(std::move(sale));
            });
        return sales;
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getRefunds(QString shopId, QDateTime from, QDateTime to)
{
    co_return co_await _periodRows(
        QStringLiteral("SELECT * FROM pos_refunds WHERE shop_id = ? AND refund_date BETWEEN ? AND ? "
                       "ORDER BY refund_date DESC, id DESC"),
        shopId, from, to);
}

// The LEFT JOIN keeps purchases whose category is missing, with category_name NULL.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::getPurchasesReport(QString shopId, QDateTime from,
                                                                   QDateTime to)
{
    co_return co_await _periodRows(QStringLiteral("SELECT p.*, c.name AS category_name FROM pos_purchases p "
                                                  "LEFT JOIN pos_categories c ON c.id = p.category_id "
                                                  "WHERE p.shop_id = ? AND p.purchase_date BETWEEN ? AND ? "
                                                  "ORDER BY p.purchase_date DESC, p.id DESC"),
                                   shopId, from, to);
}

// Lists the shop's customers with an added balance column, which the inner SELECT names so that
// the outer WHERE can test it. A balance below zero is left out too.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCustomersWithDue(QString shopId)
{
    auto job = [shopId](Connection& db) {
        // The balance is summed exactly; the half-cent threshold keeps customers whose dues and
        // payments cancel out up to floating-point noise (0.1 + 0.2 - 0.3) off the list.
        return db.query(QStringLiteral("SELECT * FROM (SELECT c.*, %1 AS balance "
                                       "FROM pos_customers c WHERE c.shop_id = ?) WHERE balance >= 0.005")
                            .arg(QLatin1String(kBalanceOfCustomer)),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<DatabaseHelper::DueSummary> DatabaseHelper::getDueSummary(QString shopId, int largest)
{
    auto job = [shopId, largest](Connection& db) {
        struct Owed
        {
            qint64 id;
            QString name;
            double balance;
        };
        DueSummary summary;
        std::vector<Owed> kept; // the largest so far, largest first
        // Materialized, so that each balance is summed once: the filter on it would sum it again.
        // In the order of the (shop, name) index, as getCustomersWithDue lists them.
        db.forEachRow(QStringLiteral("WITH owed AS MATERIALIZED (SELECT c.id, c.name, %1 AS balance "
                                     "FROM pos_customers c WHERE c.shop_id = ? ORDER BY c.name, c.id) "
                                     "SELECT id, name, balance FROM owed WHERE balance >= 0.005")
                          .arg(QLatin1String(kBalanceOfCustomer)),
                      {shopId}, [&](const Statement& row) {
                          const double balance = row.real(2);
                          summary.total += balance;
                          // After every kept one of at least this balance: earlier rows win ties.
                          const auto at = std::upper_bound(
                              kept.begin(), kept.end(), balance,
                              [](double value, const Owed& owed) { return value > owed.balance; });
                          if (at - kept.begin() >= largest)
                              return;
                          kept.insert(at, {row.int64(0), QString::fromUtf8(row.utf8(1)), balance});
                          if (qsizetype(kept.size()) > largest)
                              kept.pop_back();
                      });
        for (const Owed& owed : kept)
            summary.largest.append({{QStringLiteral("id"), owed.id},
                                    {QStringLiteral("name"), owed.name},
                                    {QStringLiteral("balance"), owed.balance}});
        return summary;
    };
    co_return co_await _worker.run(job);
}

// The limit of 5 is inclusive. Lowest stock comes first, which puts products sold below zero at
// the head, and the list ends after ten.
QCoro::Task<QList<QVariantMap>> DatabaseHelper::getLowStockProducts(QString shopId)
{
    auto job = [shopId](Connection& db) {
        return db.query(
            QStringLiteral("SELECT name, stock FROM pos_products WHERE shop_id = ? AND stock <= 5 "
                           "ORDER BY stock, name LIMIT 10"),
            {shopId});
    };
    co_return co_await _worker.run(job);
}

// ---- Day closing ----

QCoro::Task<bool> DatabaseHelper::isDayClosed(QString shopId, QString day)
{
    // A matching row means closed; without one, scalar gives an invalid value. The day is compared
    // as text, so it must be written just as closeDay was given it.
    auto job = [shopId, day](Connection& db) {
        return db
            .scalar(QStringLiteral("SELECT 1 FROM pos_day_closures WHERE shop_id = ? AND closure_date = ?"),
                    {shopId, day})
            .isValid();
    };
    co_return co_await _worker.run(job);
}

// Records when a day was closed and by whom. The day comes before the shop here but after it in
// isDayClosed, and since both are strings the compiler accepts them swapped.
QCoro::Task<> DatabaseHelper::closeDay(QString day, QString shopId, QString username)
{
    auto job = [day, shopId, username](Connection& db) {
        // Keyed by shop and day, so closing again renews the row and keeps its sync identity.
        upsertRow(db, QStringLiteral("pos_day_closures"),
                  {{QStringLiteral("shop_id"), shopId},
                   {QStringLiteral("closure_date"), day},
                   {QStringLiteral("closed_at"), _now()},
                   {QStringLiteral("closed_by"), username}},
                  {QStringLiteral("shop_id"), QStringLiteral("closure_date")});
    };
    co_await _worker.run(job);
}

// ---- Month sums ----

namespace {

// The month a sale counts under: the one whose bounds, as a period compares them, hold its stamp
// (text between its first day at 00:00:00.000 and its last at 23:59:59.999999 starts with that
// month), so a kept month holds exactly what a range question over the month finds. A stamp in no
// month's bounds counts under ''.
QString monthOf(const QString& row)
{
    return QStringLiteral("(CASE WHEN %1.sale_date BETWEEN substr(%1.sale_date, 1, 7) || '-01T00:00:00.000' "
                          "AND date(substr(%1.sale_date, 1, 7) || '-01', '+1 month', '-1 day') || "
                          "'T23:59:59.999999' THEN substr(%1.sale_date, 1, 7) ELSE '' END)")
        .arg(row);
}

// As TOTAL() takes the amount.
QString amountOf(const QString& row)
{
    return QStringLiteral("CAST(COALESCE(%1.total, 0) AS REAL)").arg(row);
}

} // namespace

void DatabaseHelper::_createSalesMonths(Connection& db)
{
    if (!db.hasTable(QStringLiteral("pos_sales")))
        return;
    // Local and derived: not tracked, never sent. The triggers keep it whoever writes a sale (the
    // selling screen, a sync pass, a restore), so they have no sync gate.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pos_sales_months (shop_id TEXT NOT NULL, "
                           "month TEXT NOT NULL, sale_count INTEGER NOT NULL, total_amount REAL NOT NULL, "
                           "PRIMARY KEY (shop_id, month)) WITHOUT ROWID"));
    const QString add =
        QStringLiteral("INSERT INTO pos_sales_months (shop_id, month, sale_count, total_amount) "
                       "SELECT NEW.shop_id, %1, 1, %2 WHERE NEW.shop_id IS NOT NULL "
                       "ON CONFLICT (shop_id, month) DO UPDATE SET sale_count = sale_count + 1, "
                       "total_amount = total_amount + excluded.total_amount;")
            .arg(monthOf(QStringLiteral("NEW")), amountOf(QStringLiteral("NEW")));
    // The last sale of a month leaves an exact 0 behind, not what the additions and subtractions
    // left over.
    const QString remove = QStringLiteral("UPDATE pos_sales_months SET sale_count = sale_count - 1, "
                                          "total_amount = CASE WHEN sale_count <= 1 THEN 0.0 "
                                          "ELSE total_amount - %2 END "
                                          "WHERE shop_id = OLD.shop_id AND month = %1;")
                               .arg(monthOf(QStringLiteral("OLD")), amountOf(QStringLiteral("OLD")));
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_pos_sales_months_ins AFTER INSERT ON pos_sales "
                           "BEGIN %1 END")
                .arg(add));
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_pos_sales_months_del AFTER DELETE ON pos_sales "
                           "BEGIN %1 END")
                .arg(remove));
    db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_pos_sales_months_upd "
                           "AFTER UPDATE OF shop_id, sale_date, total ON pos_sales "
                           "WHEN OLD.shop_id IS NOT NEW.shop_id OR OLD.sale_date IS NOT NEW.sale_date "
                           "OR OLD.total IS NOT NEW.total BEGIN %1 %2 END")
                .arg(remove, add));

    // Built from the sales once, with the triggers already in place, in one transaction.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS app_flags (name TEXT PRIMARY KEY)"));
    const QString flag = QStringLiteral("sales_months_v1");
    if (db.scalar(QStringLiteral("SELECT name FROM app_flags WHERE name = ?"), {flag}).isValid())
        return;
    Transaction tx(db);
    db.exec(QStringLiteral("DELETE FROM pos_sales_months"));
    db.exec(QStringLiteral("INSERT INTO pos_sales_months (shop_id, month, sale_count, total_amount) "
                           "SELECT s.shop_id, %1, COUNT(*), TOTAL(%2) FROM pos_sales s "
                           "WHERE s.shop_id IS NOT NULL GROUP BY 1, 2")
                .arg(monthOf(QStringLiteral("s")), amountOf(QStringLiteral("s"))));
    db.execute(QStringLiteral("INSERT INTO app_flags (name) VALUES (?)"), {flag});
    tx.commit();
}

// ---- Indexes ----

void DatabaseHelper::_createReportIndexes(Connection& db)
{
    struct Index
    {
        const char* table;
        const char* sql;
    };
    static const Index indexes[] = {
        // Period sums and lists by shop and date. The sales' amounts ride along, so a period's sums
        // and its days and months are read from the index alone, never from the rows.
        {"pos_sales",
         "CREATE INDEX IF NOT EXISTS idx_pos_sales_shop_date_amounts ON pos_sales (shop_id, sale_date, "
         "total, subtotal, discount, tax, cash_amount, card_amount, due_amount)"},
        // A sale's lines with what the period reports read of them (cost, groups, best sellers), so
        // those reports never visit the line rows.
        {"pos_sale_items",
         "CREATE INDEX IF NOT EXISTS idx_pos_sale_items_sale_amounts ON pos_sale_items (sale_id, "
         "product_id, line_total, buying_cost, quantity, product_name)"},
        {"pos_refunds",
         "CREATE INDEX IF NOT EXISTS idx_pos_refunds_shop_date ON pos_refunds (shop_id, refund_date)"},
        {"pos_due_payments", "CREATE INDEX IF NOT EXISTS idx_pos_due_payments_shop_date ON pos_due_payments "
                             "(shop_id, payment_date)"},
        {"pos_expenses",
         "CREATE INDEX IF NOT EXISTS idx_pos_expenses_shop_date ON pos_expenses (shop_id, expense_date)"},
        // Balances: only credit sales carry a due part, so this index stays small and answers the
        // sums alone.
        {"pos_sales",
         "CREATE INDEX IF NOT EXISTS idx_pos_sales_customer_due ON pos_sales (customer_id, due_amount) "
         "WHERE due_amount <> 0"},
        {"pos_due_payments", "CREATE INDEX IF NOT EXISTS idx_pos_due_payments_customer ON pos_due_payments "
                             "(customer_id, amount)"},
        {"pos_customers",
         "CREATE INDEX IF NOT EXISTS idx_pos_customers_shop_name ON pos_customers (shop_id, name)"},
        {"pos_products",
         "CREATE INDEX IF NOT EXISTS idx_pos_products_shop_stock ON pos_products (shop_id, stock)"},
        // The category of a sold line's product: this index is a small fraction of the product rows,
        // so a period's lines find their categories in pages that stay cached.
        {"pos_products",
         "CREATE INDEX IF NOT EXISTS idx_pos_products_id_category ON pos_products (id, category_id)"},
        // A barcode look-up names the shop too; without both columns in one index SQLite walks all
        // of the shop's products through the shop index.
        {"pos_products",
         "CREATE INDEX IF NOT EXISTS idx_pos_products_shop_barcode ON pos_products (shop_id, barcode)"},
    };
    // An old file may lack a table (no customer table, for one); it gets no index for it.
    for (const Index& index : indexes)
        if (db.hasTable(QLatin1String(index.table)))
            db.exec(QLatin1String(index.sql));

    // The push looks for a shop's changed rows oldest first; once synced, nearly every row is clean,
    // so these indexes hold only what waits to be sent.
    for (const QString& table : syncTrackedTables())
        if (db.hasTable(table))
            db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_dirty ON %1 (shop_id, updated_at) "
                                   "WHERE dirty = 1")
                        .arg(table));
}
