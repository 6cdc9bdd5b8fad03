/*
 * Turns sales, purchases, expenses and the totals of a day into ReportDocument values whose rows
 * and summary rows are finished text. Each builder fills the rows in the order they are to be
 * printed and then the summary. The purchases and expenses builders add up their own totals from
 * the records, while the sales and final reports print figures the caller has already worked out.
 * The builders keep no state between calls, and a figure missing from a map is printed as a zero
 * amount.
 */
#include "services/report_documents.h"

#include "services/money.h"

namespace {

// A missing key, a null and a text that is no number all come back as 0, so callers need no check
// of their own.
double number(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

PrintRow section(const QString& text)
{
    return {text, QString()};
}

// The fallback replaces only a missing or null value; an empty text is kept as it is.
QString textOr(const QVariantMap& row, const char* key, const QString& fallback)
{
    const QVariant value = row.value(QLatin1String(key));
    return value.isNull() ? fallback : value.toString();
}

} // namespace

namespace ReportDocuments {

QString invoiceText(const QVariantMap& sale)
{
    // An empty invoice number counts as none, so a sale with id 42 then reads "#42". Inside this
    // function the local variable hides the helper called number.
    const QVariant number = sale.value(QStringLiteral("invoice_number"));
    if (number.isNull() || number.toString().isEmpty())
        return QStringLiteral("#") + QString::number(sale.value(QStringLiteral("id")).toLongLong());
    return number.toString();
}

// Read as a double first, so a quantity held as a real number or as text is accepted too; the
// fraction is then cut off, 2.7 becoming 2.
qint64 quantityOf(const QVariantMap& purchase)
{
    return qint64(purchase.value(QStringLiteral("quantity")).toDouble());
}

// Uses the truncated quantity, so the cost matches the pieces shown beside it: a price of 10 and a
// quantity of 2.7 cost 20, not 27.
double purchaseCost(const QVariantMap& purchase)
{
    return number(purchase, "buying_price") * double(quantityOf(purchase));
}

// Must follow the same rule as the overload for maps, or one sale would carry different invoice
// texts in different places.
QString invoiceText(const SaleListRow& sale)
{
    if (!sale.invoiceNumber || sale.invoiceNumber->isEmpty())
        return QStringLiteral("#") + QString::number(sale.id);
    return *sale.invoiceNumber;
}

ReportDocument sales(const SaleList& sales, const QList<QVariantMap>& refunds,
                     const std::optional<QVariantMap>& summary, const QString& periodLabel)
{
    ReportDocument doc{QStringLiteral("Sales Report"), periodLabel, {}, {}};
    // Besides the records there are at most three rows: two headings and a blank one.
    doc.rows.reserve(sales.size() + refunds.size() + 4);
    doc.rows.append(section(QStringLiteral("--- SALES RECORDS ---")));
    for (const SaleListRow& sale : sales) {
        // "Walk-in" stands only for an absent customer name; a name that is present but empty
        // stays empty.
        QString text =
            invoiceText(sale) + QStringLiteral(" - ") + sale.customerName.value_or(QStringLiteral("Walk-in"));
        // The amount still owed is added to the label, while the value column keeps the full total
        // of the sale.
        if (sale.isDue())
            text += QStringLiteral(" (Due: ") + Numbers::plain(sale.dueAmount) + QStringLiteral(")");
        doc.rows.append({text, Money::format(sale.total, 2)});
    }
    if (!refunds.isEmpty()) {
        doc.rows.append({QString(), QString()});
        doc.rows.append(section(QStringLiteral("--- REFUNDS ---")));
        for (const QVariantMap& refund : refunds) {
            const QVariant quantity = refund.value(QStringLiteral("quantity"));
            // A refund without a quantity counts as one piece.
            const qint64 pieces = quantity.isNull() ? 1 : quantity.toLongLong();
            doc.rows.append({refund.value(QStringLiteral("product_name")).toString() + QStringLiteral(" (x") +
                                 QString::number(pieces) + QStringLiteral(")"),
                             QStringLiteral("-") + Money::format(number(refund, "sell_price"), 2)});
        }
    }
    // Without a summary the list stays empty. The figures are printed as given and not checked
    // against the rows above.
    if (summary) {
        const QVariantMap& s = *summary;
        // The profit margin only gets a percent sign added, so it has to arrive as a percentage:
        // 12.5 for 12.5%, not 0.125.
        doc.summaryRows = {
            {QStringLiteral("Total Gross Sales"), Money::format(number(s, "total_sales"), 2)},
            {QStringLiteral("Total Refunds"), Money::format(number(s, "total_refunds"), 2)},
            {QStringLiteral("Total Buying Cost"), Money::format(number(s, "total_buying_cost"), 2)},
            {QStringLiteral("Gross Profit"), Money::format(number(s, "gross_profit"), 2)},
            {QStringLiteral("Shop Expenses"), Money::format(number(s, "total_expenses"), 2)},
            {QStringLiteral("Net Profit"), Money::format(number(s, "profit"), 2)},
            {QStringLiteral("Profit Margin"),
             Money::amount(number(s, "profit_margin"), 1) + QStringLiteral("%")},
            {QStringLiteral("Customer Tax"), Money::format(number(s, "customer_tax"), 2)},
        };
    }
    return doc;
}

ReportDocument purchases(const QList<QVariantMap>& purchases, const QString& periodLabel)
{
    ReportDocument doc{QStringLiteral("Purchases Report"), periodLabel, {}, {}};
    doc.rows.append(section(QStringLiteral("--- PURCHASES ---")));
    qint64 pieces = 0;
    double amount = 0;
    for (const QVariantMap& purchase : purchases) {
        const qint64 quantity = quantityOf(purchase);
        pieces += quantity;
        // Adds the unrounded costs through the same helper as the printed line, so formatting does
        // not affect the sum.
        amount += purchaseCost(purchase);
        doc.rows.append({textOr(purchase, "product_name", QStringLiteral("Product")) + QStringLiteral(" (x") +
                             QString::number(quantity) + QStringLiteral(" @ ") +
                             Money::amount(number(purchase, "buying_price"), 0) + QStringLiteral(")"),
                         Money::format(purchaseCost(purchase), 2)});
    }
    // Records and pieces are counted apart: two purchases of 3 and 5 units give 2 records and 8
    // pcs.
    doc.summaryRows = {
        {QStringLiteral("Total Purchase Records"), QString::number(purchases.size())},
        {QStringLiteral("Total Items Quantity"), QString::number(pieces) + QStringLiteral(" pcs")},
        {QStringLiteral("Total Purchase Amount"), Money::format(amount, 2)},
    };
    return doc;
}

ReportDocument expenses(const QList<QVariantMap>& expenses, const QList<QPair<QString, double>>& breakdown,
                        const QString& periodLabel)
{
    ReportDocument doc{QStringLiteral("Expense Report"), periodLabel, {}, {}};
    doc.rows.append(section(QStringLiteral("--- EXPENSES ---")));
    double total = 0;
    for (const QVariantMap& expense : expenses) {
        // The total is built from the listed expenses and not from the breakdown, so a filtered
        // list gives the total of that list.
        total += number(expense, "amount");
        doc.rows.append({textOr(expense, "title", QStringLiteral("Expense")) + QStringLiteral(" (") +
                             expense.value(QStringLiteral("category")).toString() + QStringLiteral(")"),
                         Money::format(number(expense, "amount"), 2)});
    }
    doc.rows.append({QString(), QString()});
    doc.rows.append(section(QStringLiteral("--- CATEGORY BREAKDOWN ---")));
    // Categories are printed in the order the caller gives them.
    for (const auto& [category, amount] : breakdown)
        doc.rows.append({category, Money::format(amount, 2)});
    doc.summaryRows = {
        {QStringLiteral("Total Vouchers"), QString::number(expenses.size())},
        {QStringLiteral("Total Expenses"), Money::format(total, 2)},
    };
    return doc;
}

ReportDocument finalReport(const QVariantMap& day, const QString& displayDate, bool dayClosed,
                           const QString& username)
{
    ReportDocument doc{
        QStringLiteral("TavloPOS - Final Report"), QStringLiteral("Date: ") + displayDate, {}, {}};
    // Pairs each printed label with its key in the day's map; the order here is the order on
    // paper. A key that does not match the map prints a zero amount instead of failing.
    static const std::pair<const char*, const char*> lines[] = {
        {"Total Sales", "sales"},
        {"Cash Received", "cash"},
        {"Card Received", "card"},
        {"Total Due (Credit)", "due"},
        {"Due Payments Collected", "customer_payments"},
        {"Total Refunds", "refunds"},
        {"Total Purchases", "purchases"},
        {"Total Shop Expenses", "expenses"},
        {"Net Cash in Hand", "net_cash"},
        {"Gross Profit", "gross_profit"},
        {"Net Profit (After Expenses)", "profit"},
    };
    for (const auto& [label, key] : lines)
        doc.rows.append({QLatin1String(label), Money::format(number(day, key), 2)});
    // dayClosed changes only this status text; the figures above are the same for an open and a
    // closed day.
    doc.summaryRows = {
        {QStringLiteral("FINAL STATUS"),
         dayClosed ? QStringLiteral("DAY CLOSED") : QStringLiteral("DAY CLOSURE")},
        {QStringLiteral("Closed By"), username},
    };
    return doc;
}

} // namespace ReportDocuments
