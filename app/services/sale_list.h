#pragma once

#include <QList>
#include <QString>

#include <optional>

// A sale as the sales report lists and prints it: only the columns it shows, typed. A month of a
// busy shop holds tens of thousands of sales, and a map of every column per sale costs more than
// reading them; the report opens a sale's full row by its id.
struct SaleListRow
{
    qint64 id = 0;
    std::optional<QString> invoiceNumber;
    std::optional<QString> customerName;
    QString saleDate;
    double total = 0.0;
    double cashAmount = 0.0;
    double cardAmount = 0.0;
    double dueAmount = 0.0;

    bool isDue() const { return dueAmount > 0; }
};

using SaleList = QList<SaleListRow>;
