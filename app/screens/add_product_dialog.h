#pragma once

#include "widgets/editor_dialog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class ProductImage;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

// Creates or edits one product: picture, barcode, name, both prices, stock and category. A barcode
// typed into a new product's dialog that a stored product has turns the dialog into that
// product's editor. Stock changes need "add_stock" and are written as stock moves against the
// stock the dialog started from, so sales made meanwhile are kept.
class AddProductDialog : public EditorDialog
{
    Q_OBJECT
public:
    AddProductDialog(QWidget* parent, QString shopId, QList<QVariantMap> categories,
                     std::optional<QVariantMap> product);

    const QString shopId;
    const QList<QVariantMap> categories;
    const std::optional<QVariantMap> product;

    // True after a save.
    std::optional<bool> answer() const { return true; }
    static QCoro::Task<std::optional<bool>>
    ask(QWidget* parent, QString shopId, QList<QVariantMap> categories, std::optional<QVariantMap> product);

    static constexpr int pictureSide = 96;

protected:
    bool writing() const override { return _saving; }
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _loadPermission();
    QCoro::Task<> _onBarcodeChanged(QString text);
    QCoro::Task<> _scanBarcode();
    QCoro::Task<> _pickImage();
    QCoro::Task<> _save();
    // The picture shrunk to a small JPEG and written into `folder`; none when it cannot be used.
    static QCoro::Task<std::optional<QString>> _saveCompactImage(QString sourcePath, QString folder);

    void _takeOver(const QVariantMap& row);
    void _showMode();
    void _showPicture();
    void _startSave();

    std::optional<qint64> _categoryId;
    std::optional<QString> _imagePath;
    std::optional<qint64> _productId;
    std::optional<qint64> _originalStock;
    bool _canEditStock = true;
    bool _saving = false;
    bool _started = false;
    bool _fillingBarcode = false;

    QPushButton* _pictureBox = nullptr;
    ProductImage* _picture = nullptr;
    QWidget* _addPhoto = nullptr;
    QToolButton* _removePicture = nullptr;
    QLineEdit* _barcodeController = nullptr;
    QToolButton* _scanButton = nullptr;
    QLineEdit* _nameController = nullptr;
    QLineEdit* _buyingPriceController = nullptr;
    QLineEdit* _priceController = nullptr;
    QLineEdit* _stockController = nullptr;
    QComboBox* _category = nullptr;

    friend class AddProductDialogTestAccess;
};
