#pragma once

#include "cart_pricing.h"

#include <QFrame>
#include <QList>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The cart side of the selling screen: the action row, the lines, the totals and the payment
// buttons. It shows what the screen hands it and reports presses; the screen owns the cart.
class CartPanel : public QFrame
{
    Q_OBJECT
public:
    explicit CartPanel(QWidget* parent = nullptr);

    struct State
    {
        QList<CartItem> lines;
        std::optional<int> selectedIndex;
        CartTotals totals;
        bool canVoid = false;
        bool canSellDue = true;
    };
    void setState(const State& state);
    void retranslate();

    // The line rows as laid out (tests press their buttons).
    QWidget* rowAt(int index) const;

signals:
    void rowTapped(int index);
    void incrementPressed(int index);
    void decrementPressed(int index);
    void clearPressed();
    void quantityPressed();
    void deletePressed();
    void cashPressed();
    void cardPressed();
    void duePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildRow(int index, const CartItem& line, bool selected);
    void _setEnabled(QPushButton* button, bool enabled, double disabledOpacity);

    State _state;
    QPushButton* _clear;
    QPushButton* _quantity;
    QPushButton* _delete;
    QStackedWidget* _linesStack;
    QScrollArea* _scroll;
    QWidget* _rows;
    QVBoxLayout* _rowsLayout;
    QLabel* _emptyText;
    QLabel* _subtotalLabel;
    QLabel* _subtotal;
    QLabel* _taxLabel;
    QLabel* _tax;
    QLabel* _discountLabel;
    QLabel* _discount;
    QLabel* _totalLabel;
    QLabel* _total;
    QPushButton* _cash;
    QPushButton* _card;
    QPushButton* _due;
    QList<QWidget*> _rowWidgets;
};
