#pragma once

#include "services/product_catalogue.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

class ListPage;
class ProductThumbnailDelegate;
class QToolButton;

// The shop's products in a table with a live search over name, barcode and id: new, edit and
// delete, the product workbook's import and export, and scanning into the search. The management
// hub shows it in its content area. It reloads whenever the sync has brought changes.
class ProductManagementScreen : public Page
{
    Q_OBJECT
public:
    explicit ProductManagementScreen(QString shopId, QWidget* parent = nullptr);
    ~ProductManagementScreen() override;

    const QString shopId;

    void rebuild() override;

    static constexpr int minimumTableWidth = 650;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Columns of the table, in their order.
    enum Column {
        BarcodeColumn,
        NameColumn,
        BuyingColumn,
        PriceColumn,
        StockColumn,
        ImageColumn,
        EditColumn
    };

    QCoro::Task<> _loadData();
    void _startLoad();
    QCoro::Task<> _scanBarcode();
    QCoro::Task<> _showAddProductDialog();
    QCoro::Task<> _showEditProductDialog(QVariantMap product);
    QCoro::Task<> _deleteSelectedProduct();
    // The product workbook: the import fills the shop's products from a workbook, the export writes
    // them into one.
    QCoro::Task<> _importProducts();
    QCoro::Task<> _exportProducts();
    void _onSyncUpdate();
    void _showRights();

    QList<QVariantMap> _categories;
    // The listed products; the table reads its cells from these rows (shared, not copied).
    ProductCatalogue _products;
    bool _canImport = false;
    bool _canDelete = false;
    bool _started = false;
    // An import or export runs; a second press meanwhile is ignored.
    bool _workbookBusy = false;
    // A delete is asking or writing; a second press meanwhile (a double click) is ignored.
    bool _deleting = false;
    // Finished loads (tests wait on them).
    int _loads = 0;

    ListPage* _list = nullptr;
    ProductThumbnailDelegate* _thumbnails = nullptr;
    QToolButton* _refreshButton = nullptr;
    QToolButton* _newButton = nullptr;
    QToolButton* _deleteButton = nullptr;
    QToolButton* _importButton = nullptr;
    QToolButton* _exportButton = nullptr;
    QToolButton* _showAllButton = nullptr;
    QToolButton* _scanButton = nullptr;

    friend class ProductManagementScreenTestAccess;
};
