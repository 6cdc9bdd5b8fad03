/*
 * Stores customers with their payments, and the shop's expenses, through jobs that are awaited on
 * _worker. What a customer owes is not kept in the customer row: it is worked out as the due
 * amounts of their sales minus their payments, so recording a payment just adds a row. Sales are
 * only read here. Expense reports turn their two dates into period bounds before the job starts
 * and compare those with the stored expense date.
 */
#include "services/database_helper.h"

#include "services/store_values.h"

#include <QDateTime>

namespace {

// A null text binds as NULL, so a missing required value meets the column's NOT NULL constraint
// instead of being stored as an empty text.
QVariant text(const QString& value)
{
    // A string that is empty but not null is still stored as empty text; the NOT NULL constraint
    // does not catch that case.
    return value.isNull() ? QVariant() : QVariant(value);
}

// A missing optional and an optional holding a null string both end as NULL.
QVariant optionalText(const std::optional<QString>& value)
{
    return value ? text(*value) : QVariant();
}

} // namespace

// ---- Customers ----

QCoro::Task<qint64> DatabaseHelper::insertCustomer(QString shopId, QString name, QString mobile,
                                                   std::optional<QString> address)
{
    auto job = [=](Connection& db) {
        return db.insert(QStringLiteral("INSERT INTO pos_customers (shop_id, name, mobile, address) "
                                        "VALUES (?, ?, ?, ?)"),
                         {text(shopId), text(name), text(mobile), optionalText(address)});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCustomers(QString shopId)
{
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT * FROM pos_customers WHERE shop_id = ? ORDER BY name"),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCustomersWithStatus(QString shopId)
{
    // The balance expression is pasted into the SQL with arg, because a "?" can bind a value but
    // not an expression. The payment count comes from a subquery instead of a join, so a customer
    // without payments is still listed, with a count of 0.
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT c.*, %1 AS balance, "
                                       "(SELECT COUNT(*) FROM pos_due_payments p WHERE p.customer_id = c.id) "
                                       "AS payment_count "
                                       "FROM pos_customers c WHERE c.shop_id = ? ORDER BY c.name")
                            .arg(QLatin1String(kBalanceOfCustomer)),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<double> DatabaseHelper::getCustomerBalance(qint64 customerId)
{
    auto job = [=](Connection& db) {
        // TOTAL gives 0.0 where SUM would give NULL, so a customer without credit sales or
        // payments needs no special case.
        const double dues = db.scalar(QStringLiteral("SELECT TOTAL(due_amount) FROM pos_sales "
                                                     "WHERE customer_id = ? AND due_amount <> 0"),
                                      {customerId})
                                .toDouble();
        const double paid =
            db.scalar(QStringLiteral("SELECT TOTAL(amount) FROM pos_due_payments WHERE customer_id = ?"),
                      {customerId})
                .toDouble();
        // Dues of 300 and 200 with 350 paid leave 150. Paying more than is owed gives a negative
        // balance, 550 paid leaving -50.
        return dues - paid;
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCustomerPayments(qint64 customerId)
{
    // Payments with the same date are ordered by id, so the one added last comes first.
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT * FROM pos_due_payments WHERE customer_id = ? "
                                       "ORDER BY payment_date DESC, id DESC"),
                        {customerId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCustomerDueHistory(qint64 customerId)
{
    // Lists sales by the due amount stored on them. Payments are not set against single sales, so
    // a sale can still appear here after the customer's balance has reached zero.
    auto job = [=](Connection& db) {
        // The redundant "<> 0" term matches the partial index of credit sales.
        return db.query(QStringLiteral("SELECT * FROM pos_sales WHERE customer_id = ? AND due_amount <> 0 "
                                       "AND due_amount > 0 ORDER BY sale_date DESC, id DESC"),
                        {customerId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::addCustomerPayment(QString shopId, qint64 customerId, double amount)
{
    // The payment belongs to the customer, not to a sale, and no sale row is updated here. The
    // lower balance shows up the next time it is calculated.
    auto job = [=](Connection& db) {
        db.insert(QStringLiteral("INSERT INTO pos_due_payments (shop_id, customer_id, amount, payment_date) "
                                 "VALUES (?, ?, ?, ?)"),
                  {text(shopId), customerId, amount, _now()});
    };
    co_await _worker.run(job);
}

// ---- Expenses ----

QCoro::Task<qint64> DatabaseHelper::insertExpense(QString shopId, QString title, QString category,
                                                  double amount, QString expenseDate,
                                                  std::optional<QString> note, QString paymentMethod,
                                                  QString username)
{
    // The expense date is stored as the caller wrote it and later compared with the period bounds,
    // so it has to use the same format as those bounds for the expense to be found.
    auto job = [=](Connection& db) {
        return db.insert(
            QStringLiteral("INSERT INTO pos_expenses (shop_id, title, category, amount, expense_date, "
                           "note, payment_method, username) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {text(shopId), text(title), text(category), amount, text(expenseDate), optionalText(note),
             text(paymentMethod), text(username)});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<int> DatabaseHelper::updateExpense(qint64 id, QString title, QString category, double amount,
                                               QString expenseDate, std::optional<QString> note,
                                               QString paymentMethod)
{
    // Returns the number of rows changed, which is 0 for an unknown id. The shop and the username
    // of the original entry are left as they were.
    auto job = [=](Connection& db) {
        return db.execute(QStringLiteral("UPDATE pos_expenses SET title = ?, category = ?, amount = ?, "
                                         "expense_date = ?, note = ?, payment_method = ? WHERE id = ?"),
                          {text(title), text(category), amount, text(expenseDate), optionalText(note),
                           text(paymentMethod), id});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<int> DatabaseHelper::deleteExpense(qint64 id)
{
    auto job = [=](Connection& db) {
        return db.execute(QStringLiteral("DELETE FROM pos_expenses WHERE id = ?"), {id});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getExpenses(QString shopId, std::optional<QString> category,
                                                            QDateTime from, QDateTime to)
{
    // No category, an empty one and the word "all" mean the same thing: no filter. The comparison
    // is case-sensitive, so "All" would be searched for as a category name.
    const bool allCategories = !category || category->isEmpty() || *category == QStringLiteral("all");
    QString sql =
        QStringLiteral("SELECT * FROM pos_expenses WHERE shop_id = ? AND expense_date BETWEEN ? AND ?");
    // The values must follow the order of the question marks, which is why the category is
    // appended only together with its condition. BETWEEN includes both bounds.
    QVariantList params{shopId, _periodStart(from), _periodEnd(to)};
    if (!allCategories) {
        sql += QStringLiteral(" AND category = ?");
        params.append(*category);
    }
    sql += QStringLiteral(" ORDER BY expense_date DESC, id DESC");
    auto job = [sql, params](Connection& db) { return db.query(sql, params); };
    co_return co_await _worker.run(job);
}

QCoro::Task<DatabaseHelper::CategoryTotals>
DatabaseHelper::getExpenseCategoryBreakdown(QString shopId, QDateTime from, QDateTime to)
{
    auto job = [shopId, from = _periodStart(from), to = _periodEnd(to)](Connection& db) {
        // GROUP BY 1 groups by the first result column, after NULL has been replaced: 30 without a
        // category and 20 stored under "Other" become a single total of 50. Empty text is not NULL
        // and forms its own group.
        const auto rows = db.query(QStringLiteral("SELECT COALESCE(category, 'Other') AS category, "
                                                  "TOTAL(amount) AS total FROM pos_expenses "
                                                  "WHERE shop_id = ? AND expense_date BETWEEN ? AND ? "
                                                  "GROUP BY 1 ORDER BY total DESC, category"),
                                   {shopId, from, to});
        CategoryTotals totals;
        // Appended in query order, largest total first and equal totals by name, so the caller
        // does not have to sort again.
        for (const auto& row : rows)
            totals.append({row.value(QStringLiteral("category")).toString(),
                           row.value(QStringLiteral("total")).toDouble()});
        return totals;
    };
    co_return co_await _worker.run(job);
}
