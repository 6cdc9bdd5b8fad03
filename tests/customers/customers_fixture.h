#pragma once

#include "fake_printer.h"
#include "pdf_text.h"
#include "screen_fixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CustomerDetailScreen;
class CustomerScreen;
class RowTableModel;
class SettlementDialog;
class StateStack;

// Reaches the customer screens' internals.
class CustomerScreenTestAccess
{
public:
    static int loads(const CustomerScreen* screen);
    static RowTableModel* model(const CustomerScreen* screen);
    // The shown row of that customer name, or an empty map.
    static QVariantMap shownRow(const CustomerScreen* screen, const QString& name);
    // Taps the row's pay button (its drawn pill) or, with `pay` false, the row's name.
    static void tapRow(const CustomerScreen* screen, const QString& name, bool pay);
    static bool payShown(const CustomerScreen* screen, const QVariantMap& row);
    static void setAmount(SettlementDialog* dialog, const QString& text);
    static void pressConfirm(SettlementDialog* dialog);

    static int detailLoads(const CustomerDetailScreen* page);
    static RowTableModel* history(const CustomerDetailScreen* page);
    static StateStack* historyState(const CustomerDetailScreen* page);
};

// A registered shop with customers, sales that left a due and a fake printer.
class CustomersTest : public ScreenTest
{
protected:
    void SetUp() override;

    // A sale of `due` on credit for that customer, stamped at `date`.
    qint64 givenDue(qint64 customer, double due,
                    const QString& date = QStringLiteral("2025-05-17T10:00:00.000"));
    CustomerScreen* openScreen();
    static void waitForLoads(const CustomerScreen* screen, int loads);

    FakePrinter printer;
};

// The PDF of the newest print (the print dialog's, as no printer is configured).
QByteArray printedPdf(const FakePrinter& printer);
