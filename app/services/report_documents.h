#pragma once

#include "services/print_service.h"
#include "services/sale_list.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

// A period report as the print service takes it: fixed English labels, money with the current
// currency symbol.
struct ReportDocument
{
    QString title;
    QString subtitle;
    QList<PrintRow> rows;
    QList<PrintRow> summaryRows;
};

namespace ReportDocuments {

// Every sale of the period (whatever the screen lists), then the refunds when there are any; the
// summary rows only with a financial summary.
ReportDocument sales(const SaleList& sales, const QList<QVariantMap>& refunds,
                     const std::optional<QVariantMap>& summary, const QString& periodLabel);
ReportDocument purchases(const QList<QVariantMap>& purchases, const QString& periodLabel);
// The listed expenses and the breakdown of every category of the period.
ReportDocument expenses(const QList<QVariantMap>& expenses, const QList<QPair<QString, double>>& breakdown,
                        const QString& periodLabel);
ReportDocument finalReport(const QVariantMap& day, const QString& displayDate, bool dayClosed,
                           const QString& username);

// A sale's invoice text: its number, else "#" and its id.
QString invoiceText(const QVariantMap& sale);
QString invoiceText(const SaleListRow& sale);
// Whole units of a purchase and their cost.
qint64 quantityOf(const QVariantMap& purchase);
double purchaseCost(const QVariantMap& purchase);

} // namespace ReportDocuments
