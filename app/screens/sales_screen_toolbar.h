#pragma once

#include <QFrame>

class QMenu;
class QPushButton;
class QToolButton;
class ToolStrip;

// The selling screen's top row: discount, refund, cash drawer and payment in a strip that scrolls
// sideways when narrow, and the menu (management, logout) at the end.
class SalesToolbar : public QFrame
{
    Q_OBJECT
public:
    explicit SalesToolbar(QWidget* parent);

    // Shows every text anew; the "management" entry is listed only with the right.
    void retranslate(bool canManage);
    void setDiscountShown(bool shown);
    void setRefundShown(bool shown);
    QMenu* menu() const { return _menu; }

signals:
    void discountPressed();
    void refundPressed();
    void cashDrawerPressed();
    void paymentPressed();
    void managementChosen();
    void logoutChosen();

private:
    QPushButton* _button(int glyph, const char* objectName, void (SalesToolbar::*pressed)(),
                         bool primary = false);

    ToolStrip* _strip;
    QPushButton* _discountButton;
    QPushButton* _refundButton;
    QPushButton* _cashDrawerButton;
    QPushButton* _paymentButton;
    QToolButton* _menuButton;
    QMenu* _menu;
};
