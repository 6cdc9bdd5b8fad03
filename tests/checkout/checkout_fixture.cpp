/*
 * Helpers for tests that drive the payment dialog. Both poll with waitUntil, because the dialog
 * gets its data and its layout only after it has opened. The state comes from the dialog's own
 * `_answers` counter, read through a probe class.
 */
#include "checkout_fixture.h"

#include "screens/payment_dialog.h"

#include <QListWidget>
#include <QTest>

class PaymentDialogProbe
{
public:
    static int answers(const PaymentDialog* dialog) { return dialog->_answers; }
};

bool CheckoutTest::settled(PaymentDialog* dialog)
{
    return waitUntil([dialog] { return PaymentDialogProbe::answers(dialog) == 2; });
}

void CheckoutTest::pickCustomer(QWidget* dialog, int row)
{
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("customerMatches"));
    ASSERT_NE(list, nullptr);
    // The click below goes to the row's centre, so that point must already lie inside the
    // viewport. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_TRUE(waitUntil([&] {
        return list->isVisible() && row < list->count() &&
               list->viewport()->rect().contains(list->visualItemRect(list->item(row)).center());
    })) << "visible "
        << list->isVisible() << " count " << list->count() << " viewport " << list->viewport()->height();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}
