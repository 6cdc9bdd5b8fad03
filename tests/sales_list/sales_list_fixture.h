#pragma once

#include "fake_printer.h"
#include "screen_fixture.h"

#include <QString>
#include <QWidget>

// A registered shop with one product, "Tea", and sales of it for the sales list and the sale
// detail to show.
class SalesListTest : public ScreenTest
{
protected:
    void SetUp() override;

    // A line of the fixture's Tea (2 units at 2.50 unless given).
    Line tea(qint64 quantity = 2, double price = 2.5) const;
    static void dropInvoiceNumber(qint64 id);

    qint64 product = 0;
};

// The full text of a label (an elided label's whole text), or "<none>".
QString textOf(QWidget* parent, const char* name);
