#pragma once

#include "fake_printer.h"
#include "screen_fixture.h"

class PaymentDialog;

// The shared screen fixture with what the payment dialog asks of a test.
class CheckoutTest : public ScreenTest
{
protected:
    // Waits until the payment dialog has its customers and its answer on the credit right.
    static bool settled(PaymentDialog* dialog);
    // Taps a row of the payment dialog's customer matches once the list has been laid out.
    static void pickCustomer(QWidget* dialog, int row);
};
