#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>

class CartModel;
class CartRow;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The cart side of the selling screen: the Clear / Quantity / Delete actions, the lines, the
// totals and the payment buttons. It follows its CartModel; checkout and short messages are left
// to the screen through signals (stock refusals come from the model itself).
class CartPanel : public QFrame
{
    Q_OBJECT
public:
    CartPanel(CartModel* cart, QString shopId, QWidget* parent = nullptr);

    // "void_order": the Clear button is shown. "sell_due": the Due button is shown.
    void setCanVoid(bool canVoid);
    void setCanSellDue(bool canSellDue);
    // Shows everything anew, texts and currency symbol included.
    void refresh();

signals:
    // Cash ("cash") or Card ("card"): the quick sale of the whole total.
    void quickCompleteRequested(QString method);
    // Due: the sale through the payment dialog.
    void completeSaleRequested();
    // A short message for the screen's toast.
    void message(QString text, bool error);

private:
    QCoro::Task<> _handleClearTap();
    QCoro::Task<> _showQuantityDialog();
    void _refreshRows();
    void _refreshTotals();
    void _retranslate();

    CartModel* _cart;
    QString _shopId;
    bool _canVoid = false;
    bool _canSellDue = true;

    QPushButton* _clear;
    QPushButton* _quantity;
    QPushButton* _delete;
    QStackedWidget* _linesView;
    QLabel* _emptyText;
    QVBoxLayout* _rowsLayout;
    QList<CartRow*> _rows;
    QLabel* _subtotalCaption;
    QLabel* _taxCaption;
    QLabel* _discountCaption;
    QLabel* _totalCaption;
    QLabel* _subtotal;
    QLabel* _tax;
    QLabel* _discount;
    QLabel* _total;
    QPushButton* _cash;
    QPushButton* _card;
    QPushButton* _due;
};
