#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class BusyButton;
class QAction;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class StateStack;

// Stock coming into the shop: one purchase is a quantity of one product at a buying price, with
// the selling price and category the product has from then on. A known barcode updates that
// product (its buying price becomes the stock-weighted average); an unknown or empty one creates a
// product. Beside the form, the shop's last 50 purchases. The hub shows it in its content area.
class PurchaseScreen : public Page
{
    Q_OBJECT
public:
    explicit PurchaseScreen(QString shopId, QWidget* parent = nullptr);
    ~PurchaseScreen() override;

    const QString shopId;

    void rebuild() override;

    // From this width of the content the form and the recent purchases stand side by side.
    static constexpr int wideFrom = 720;
    // From this width of the form the two prices, and the quantity and category, share a line.
    static constexpr int pairsFrom = 450;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Field
    {
        QLabel* label;
        QLineEdit* edit;
        QLabel* error;
    };

    QCoro::Task<> _loadData();
    QCoro::Task<> _onBarcodeChanged(QString text);
    QCoro::Task<> _scanBarcode();
    QCoro::Task<> _savePurchase();
    void _clearForm();
    // Empties what the last look-up filled in and the user has not changed since.
    void _clearLookupFill();
    void _showError(const QString& text);
    // The form's checks; true when every field passes.
    bool _validate();
    QString _lockText() const;

    QWidget* _formCard(QWidget* parent);
    Field _input(QWidget* parent, const QString& name);
    QWidget* _recentCard(QWidget* parent);
    void _recentList();
    void _fillCategories();
    void _refreshView();
    void _arrange();

    std::optional<qint64> _selectedCategoryId;
    QList<QVariantMap> _categories;
    QList<QVariantMap> _recentPurchases;
    bool _loading = true;
    bool _saving = false;
    bool _canAddStock = true;
    // A save runs from its first check to its end; a second start meanwhile is ignored.
    bool _saveRunning = false;
    // What the last look-up that found a product put into the form.
    struct LookupFill
    {
        QString name;
        QString buyingPrice;
        QString sellingPrice;
        std::optional<qint64> categoryId;
    };
    std::optional<LookupFill> _filled;
    // Finished loads (tests wait on them).
    int _loads = 0;

    StateStack* _stack = nullptr;
    QToolButton* _refreshButton = nullptr;
    QToolButton* _scanButton = nullptr;
    QToolButton* _newButton = nullptr;
    QToolButton* _saveToolButton = nullptr;
    QBoxLayout* _columns = nullptr;
    QWidget* _form = nullptr;
    QWidget* _recent = nullptr;
    QLabel* _heading = nullptr;
    Field _barcodeController{};
    QLabel* _barcodeHint = nullptr;
    QAction* _scanAction = nullptr;
    Field _nameController{};
    Field _buyingPriceController{};
    Field _sellingPriceController{};
    Field _quantityController{};
    QLabel* _categoryLabel = nullptr;
    QComboBox* _categoryChoice = nullptr;
    QBoxLayout* _pricePair = nullptr;
    QBoxLayout* _quantityPair = nullptr;
    QWidget* _lockNotice = nullptr;
    QLabel* _lockLabel = nullptr;
    BusyButton* _saveButton = nullptr;
    QLabel* _recentHeading = nullptr;
    QLabel* _recentBadge = nullptr;
    QVBoxLayout* _recentRows = nullptr;
    QLabel* _noPurchases = nullptr;

    friend class PurchaseScreenTestAccess;
};
