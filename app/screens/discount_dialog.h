#pragma once

#include "widgets/modal_dialog.h"

#include <QVariantMap>

#include <optional>

class CartModel;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Sets, changes or removes a discount, as a currency amount, on the selected cart line (mode
// "item") or on the whole cart (mode "cart"). Asks for "give_discount" again when it opens.
// Closes with {"mode", "type" ("amount" or null), "value"} or with nothing when cancelled.
class DiscountDialog : public ModalDialog
{
    Q_OBJECT
public:
    struct Request
    {
        bool hasItem = false;
        std::optional<QString> itemType;
        double itemValue = 0.0;
        std::optional<QString> cartType;
        double cartValue = 0.0;
        std::optional<double> itemMax; // the selected line's gross amount
        double cartMax = 0.0;          // what the line discounts leave of the subtotal, at least 0
    };

    // What the dialog is opened with for the cart as it is now.
    static Request requestFor(const CartModel& cart);
    static QCoro::Task<std::optional<QVariantMap>> ask(QWidget* parent, Request request);
    // What the dialog closes with when accepted.
    std::optional<QVariantMap> answer() const { return _result; }

    DiscountDialog(QWidget* parent, Request request);

private:
    QCoro::Task<> _checkPermission();
    double _value() const;
    std::optional<double> _max() const;
    bool _invalid() const;
    void _apply();
    void _clearDiscount();
    void _loadForMode();
    void _setMode(const QString& mode);
    void _refresh();
    QString _money(double amount) const;
    static QString _plain(double amount);
    void _closeWith(std::optional<QString> type, double value);

    Request _request;
    QString _mode;
    bool _permissionChecked = false;
    bool _allowed = true;
    std::optional<QVariantMap> _result;

    QStackedWidget* _views;
    QButtonGroup* _modes;
    QLineEdit* _amountField;
    QLabel* _note;
    QPushButton* _applyButton;
};
