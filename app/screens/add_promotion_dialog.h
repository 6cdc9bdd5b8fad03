#pragma once

#include "widgets/editor_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Adds or edits one product's promotion: the product is found by its barcode (adding only), the
// discount is a percentage or an amount. Adding replaces the product's earlier promotion.
class AddPromotionDialog : public EditorDialog
{
    Q_OBJECT
public:
    AddPromotionDialog(QWidget* parent, QString shopId, std::optional<QVariantMap> promotion);

    const QString shopId;
    const std::optional<QVariantMap> promotion;
    bool isEditing() const { return promotion.has_value(); }

    // True after a save.
    std::optional<bool> answer() const { return true; }
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString shopId,
                                                std::optional<QVariantMap> promotion);

protected:
    bool writing() const override { return _saving; }
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _lookupBarcode(QString text);
    QCoro::Task<> _save();
    void _startSave();
    void _setType(const QString& type);
    void _showProduct();

    std::optional<QVariantMap> _foundProduct;
    QString _discountType = QStringLiteral("percent");
    bool _saving = false;

    QLineEdit* _barcodeController = nullptr;
    QLabel* _productLine = nullptr;
    QPushButton* _percentButton = nullptr;
    QPushButton* _amountButton = nullptr;
    QLineEdit* _valueController = nullptr;
    QLabel* _valueLabel = nullptr;

    friend class AddPromotionDialogTestAccess;
};
