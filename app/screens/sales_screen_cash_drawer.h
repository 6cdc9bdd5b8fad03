#pragma once

#include "widgets/modal_dialog.h"

#include <QVariantMap>

// Today's cash drawer: cash, due payments taken, card, due, refunds and the net cash.
class CashDrawerDialog : public ModalDialog
{
    Q_OBJECT
public:
    // Loads today's summary of the shop and shows it until closed.
    static QCoro::Task<> show(QWidget* parent, QString shopId);

    CashDrawerDialog(QWidget* parent, const QVariantMap& summary);
};
