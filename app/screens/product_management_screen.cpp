/*
 * Runs the product page: a searchable table whose buttons start coroutines for loading, editing,
 * deleting, scanning and the workbook. The constructor creates the widgets without texts,
 * rebuild() supplies texts and columns, and the first show starts the first load. _loadData()
 * gathers categories, catalogue and rights into locals and then replaces the members in one go; it
 * runs again on refresh, after a sync change and after a saved edit, a delete or an import. The
 * screen can be destroyed while a coroutine waits, so each holds a QPointer to it and returns
 * before touching members once that is null.
 */
#include "screens/product_management_screen.h"

#include "screens/add_product_dialog.h"
#include "screens/barcode_scanner_dialog.h"
#include "screens/product_management_cells.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/excel_service.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "services/user_text.h"
#include "services/work_progress.h"
#include "widgets/feedback.h"
#include "widgets/list_page.h"
#include "widgets/pos_icons.h"
#include "widgets/progress_dialog.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using Glyph = PosIcons::Glyph;

namespace {

// The currency is read at each call, not stored with the rows.
QString priceText(double value)
{
    return SettingsService::currencyNotifier().value() + Numbers::plain(value);
}

} // namespace

ProductManagementScreen::ProductManagementScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("productManagementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _list = new ListPage(this);
    column->addWidget(_list);

    _refreshButton = _list->addToolButton(QStringLiteral("refreshButton"), PosIcons::icon(Glyph::Refresh), {},
                                          [this] { _startLoad(); });
    _newButton =
        _list->addToolButton(QStringLiteral("newProductButton"), PosIcons::icon(Glyph::Add), {},
                             [this] { runDetached(_showAddProductDialog(), "PRODUCT EDITOR ERROR:"); });
    _deleteButton = _list->addToolButton(
        QStringLiteral("deleteProductButton"), PosIcons::icon(Glyph::Delete), {},
        [this] { runDetached(_deleteSelectedProduct(), "PRODUCT DELETE ERROR:"); }, true);
    _importButton = _list->addToolButton(QStringLiteral("importButton"), PosIcons::icon(Glyph::Import), {},
                                         [this] { runDetached(_importProducts(), "PRODUCT IMPORT ERROR:"); });
    _exportButton = _list->addToolButton(QStringLiteral("exportButton"), PosIcons::icon(Glyph::Export), {},
                                         [this] { runDetached(_exportProducts(), "PRODUCT EXPORT ERROR:"); });
    _list->toolbar()->addStretch();
    // Both rights are still false here, so delete and import stay hidden until a load has granted
    // them.
    _showRights();

    _showAllButton =
        _list->addSearchButton(QStringLiteral("showAllButton"), PosIcons::icon(Glyph::ViewProducts), {},
                               [this] { _list->setSearchText(QString()); });
    _scanButton = _list->addSearchButton(QStringLiteral("scanButton"), PosIcons::icon(Glyph::Scanner), {},
                                         [this] { runDetached(_scanBarcode(), "PRODUCT SCAN ERROR:"); });
    // Matched as typed: a blank at the end of the search belongs to it.
    _list->model()->setQueryTrimmed(false);
    // ProductCatalogueRows::appendText() serves exactly these three keys straight from the
    // catalogue; a further key would go through the base class.
    _list->setSearchKeys({QStringLiteral("name"), QStringLiteral("barcode"), QStringLiteral("id")});
    _list->setMinimumTableWidth(minimumTableWidth);
    _list->stateStack()->setEmptyIcon(PosIcons::icon(Glyph::Inventory, Theme::muted));
    _list->stateStack()->setEmptyAction(
        QString(), [this] { runDetached(_showAddProductDialog(), "PRODUCT EDITOR ERROR:"); });

    QTableView* view = _list->view();
    // The viewport is handed over because the cells are painted on it: the delegate calls update()
    // on this widget, and updating the table itself would not repaint them.
    _thumbnails = new ProductThumbnailDelegate(view->viewport());
    // The column number is a position in the list that rebuild() passes to setColumns(), so the
    // two must agree.
    view->setItemDelegateForColumn(ImageColumn, _thumbnails);
    _list->setActionColumn(EditColumn, Glyph::Edit, [this](const QVariantMap& row) {
        runDetached(_showEditProductDialog(row), "PRODUCT EDITOR ERROR:");
    });

    SyncService::instance().dataVersionNotifier.listen(this, [this](int) { _onSyncUpdate(); });
    // Last, since it writes to the widgets made above; called from a constructor, it runs this
    // class's version even if a subclass overrides it.
    rebuild();
}

ProductManagementScreen::~ProductManagementScreen() = default;

void ProductManagementScreen::rebuild()
{
    setButtonText(_refreshButton, tr_(QStringLiteral("refresh")));
    setButtonText(_newButton, tr_(QStringLiteral("new_product")));
    setButtonText(_deleteButton, tr_(QStringLiteral("delete_product")));
    setButtonText(_importButton, tr_(QStringLiteral("import")));
    setButtonText(_exportButton, tr_(QStringLiteral("export")));
    setIconButtonTip(_showAllButton, tr_(QStringLiteral("filter_all")));
    setIconButtonTip(_scanButton, tr_(QStringLiteral("scan_barcode")));
    _list->setSearchPlaceholder(tr_(QStringLiteral("product_name")));
    _list->setCountText([](int shown, int) {
        return tr_(QStringLiteral("products_count")) + QStringLiteral(": ") + QString::number(shown);
    });
    _list->setEmptyText(tr_(QStringLiteral("no_products")));
    _list->stateStack()->setEmptyAction(tr_(QStringLiteral("add_new_product")));

    // Cells come from the catalogue by row number; no map is made per row.
    const auto stockIsOut = [this](int i) { return _products.stock(i) <= 0; };
    // The order must follow the Column enum, which addresses cells by position: image_path is
    // entry 5 as ImageColumn and the edit cell entry 6 as EditColumn. The lambdas capture the
    // screen, not the catalogue, so they read whichever catalogue the last load stored, and a row
    // number is valid only against that one.
    const QList<RowColumn> columns = {
        {.key = QStringLiteral("barcode"),
         .title = tr_(QStringLiteral("barcode")),
         .share = 2,
         .textAt =
             [this](int i) {
                 // The dash is for display only; the search reads the barcode from the catalogue,
                 // where it stays empty.
                 const QStringView barcode = _products.barcode(i);
                 return barcode.isEmpty() ? QStringLiteral("-") : barcode.toString();
             }},
        {.key = QStringLiteral("name"),
         .title = tr_(QStringLiteral("name")),
         .share = 3,
         .textAt = [this](int i) { return _products.name(i).toString(); }},
        {.key = QStringLiteral("buying_price"),
         .title = tr_(QStringLiteral("buying_price")),
         .share = 2,
         .textAt = [this](int i) { return priceText(_products.buyingPrice(i)); }},
        {.key = QStringLiteral("price"),
         .title = tr_(QStringLiteral("selling_price")),
         .share = 2,
         .textAt = [this](int i) { return priceText(_products.price(i)); }},
        {.key = QStringLiteral("stock"),
         .title = tr_(QStringLiteral("stock")),
         .share = 1,
         .textAt = [this](int i) { return QString::number(_products.stock(i)); },
         .colourAt = [stockIsOut](int i) { return stockIsOut(i) ? Theme::error : QColor(); },
         .boldAt = stockIsOut},
        {.key = QStringLiteral("image_path"),
         .title = tr_(QStringLiteral("image")),
         .alignment = Qt::AlignCenter,
         .width = 50,
         .textAt = [](int) { return QString(); }},
        {.key = QString(),
         .title = QString(),
         .alignment = Qt::AlignCenter,
         .width = 36,
         .textAt = [](int) { return tr_(QStringLiteral("edit")); }},
    };
    _list->setColumns(columns);
}

void ProductManagementScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // Later shows, such as coming back to the page, start no load; sync changes reload the list
    // meanwhile.
    if (_started)
        return;
    _started = true;
    _list->searchField()->setFocus();
    _startLoad();
}

void ProductManagementScreen::_startLoad()
{
    runDetached(_loadData(), "PRODUCT LIST LOAD ERROR:");
}

// Each wait lets other code run, so nothing is stored until the last answer is in. Until then the
// table keeps its old rows, and a load that fails on the way, leaving by exception, changes no
// member.
QCoro::Task<> ProductManagementScreen::_loadData()
{
    QPointer self(this);
    auto& store = DatabaseHelper::instance();
    QList<QVariantMap> categories = co_await store.getCategories(shopId);
    if (!self)
        co_return;
    ProductCatalogue products = co_await store.getCatalogue(shopId);
    if (!self)
        co_return;
    // Copied once so that both rights are asked for the same role even if the session changes
    // between the two waits.
    const QString role = SessionService::currentRole;
    const QString stockKey = QStringLiteral("add_stock");
    const bool canImport = co_await store.hasPermission(shopId, role, stockKey);
    if (!self)
        co_return;
    const QString deleteKey = QStringLiteral("delete_product");
    const bool canDelete = co_await store.hasPermission(shopId, role, deleteKey);
    if (!self)
        co_return;
    // Lists and rights together; the rows clear the selection and keep the search.
    _categories = std::move(categories);
    _canImport = canImport;
    _canDelete = canDelete;
    _showRights();
    // The table's rows and the cells' catalogue change together.
    _products = std::move(products);
    // The catalogue was stored just before, without a wait between, so no paint can pair the new
    // row count with the old cells.
    _list->setSource(std::make_shared<ProductCatalogueRows>(_products));
    ++_loads;
}

// Hiding is only the first check: the delete asks the store again and the import looks at its flag
// when pressed.
void ProductManagementScreen::_showRights()
{
    _deleteButton->setVisible(_canDelete);
    _importButton->setVisible(_canImport);
}

void ProductManagementScreen::_onSyncUpdate()
{
    _startLoad();
}

QCoro::Task<> ProductManagementScreen::_scanBarcode()
{
    QPointer self(this);
    const std::optional<QString> code = co_await BarcodeScannerDialog::scan(this);
    if (!self || !code)
        co_return;
    // The search keeps blanks as typed, so a code read as 4711 with a trailing blank would
    // otherwise match only text holding that blank.
    const QString text = code->trimmed();
    if (!text.isEmpty())
        _list->setSearchText(text);
}

QCoro::Task<> ProductManagementScreen::_showAddProductDialog()
{
    QPointer self(this);
    // A copy, since a reload during the dialog replaces _categories.
    const QList<QVariantMap> categories = _categories;
    const std::optional<QVariantMap> none;
    const std::optional<bool> saved = co_await AddProductDialog::ask(this, shopId, categories, none);
    if (self && saved.value_or(false))
        co_await _loadData();
}

// The row is taken by value: the coroutine can outlive the click handler's reference, so its frame
// must own what it uses after a wait.
QCoro::Task<> ProductManagementScreen::_showEditProductDialog(QVariantMap product)
{
    QPointer self(this);
    const QList<QVariantMap> categories = _categories;
    const std::optional<QVariantMap> given = product;
    const std::optional<bool> saved = co_await AddProductDialog::ask(this, shopId, categories, given);
    if (self && saved.value_or(false))
        co_await _loadData();
}

QCoro::Task<> ProductManagementScreen::_deleteSelectedProduct()
{
    QPointer self(this);
    // The product the user picked, by its id: a reload or a search meanwhile never swaps it for
    // another one.
    const std::optional<QVariantMap> picked = _list->selectedRow();
    if (!picked || _deleting)
        co_return;
    _deleting = true;
    // Resets the flag on every way out, exceptions included. It holds the QPointer because the
    // frame may end after the screen is gone.
    const auto done = qScopeGuard([self] {
        if (self)
            self->_deleting = false;
    });
    const QVariant id = picked->value(QStringLiteral("id"));
    // The right is asked again: it may have been withdrawn since the list was loaded.
    const QString role = SessionService::currentRole;
    const QString key = QStringLiteral("delete_product");
    const bool allowed = co_await DatabaseHelper::instance().hasPermission(shopId, role, key);
    if (!self)
        co_return;
    if (!allowed) {
        showSnackBar(this, tr_(QStringLiteral("delete_permission_denied")));
        co_return;
    }
    // The selection may have moved while the right was checked: if product 12 was picked and 15 is
    // selected now, or nothing, the delete ends quietly rather than ask about a row no longer
    // highlighted.
    const std::optional<QVariantMap> still = _list->selectedRow();
    if (!still || still->value(QStringLiteral("id")) != id)
        co_return;
    const QString question = QStringLiteral("\"") + picked->value(QStringLiteral("name")).toString() +
                             QStringLiteral("\" \u2014 ") + tr_(QStringLiteral("delete_product_confirm"));
    const bool yes = co_await _list->confirmDelete(question);
    if (!self || !yes)
        co_return;
    const qint64 productId = id.toLongLong();
    co_await DatabaseHelper::instance().deleteProduct(productId);
    if (!self)
        co_return;
    // Awaited, so _deleting stays set until the list has been read anew.
    co_await _loadData();
}

QCoro::Task<> ProductManagementScreen::_importProducts()
{
    QPointer self(this);
    if (!_canImport) {
        showSnackBar(this,
                     tr_(QStringLiteral("perm_add_stock")) + QStringLiteral(": ") +
                         tr_(QStringLiteral("perm_denied")),
                     FeedbackKind::Error);
        co_return;
    }
    if (_workbookBusy)
        co_return;
    // Shared with the export, so only one of the two runs at a time.
    _workbookBusy = true;
    // Lives in this frame until the import ends, also when the screen goes first.
    WorkProgress progress;
    ProgressDialog::follow(this, &progress, tr_(QStringLiteral("importing")));
    std::optional<QString> result;
    std::optional<QString> failure;
    // A co_await is not allowed inside a catch block, so the handler only keeps the text; message
    // and reload follow below, after the check that the screen still exists.
    try {
        result = co_await ExcelService::importProducts(shopId, &progress);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Cleared before the reload, so a new workbook task need not wait for it.
    _workbookBusy = false;
    if (failure) {
        // The rows before the failure stay written; the list shows them.
        showSnackBar(this, *failure, FeedbackKind::Error);
        co_await _loadData();
        co_return;
    }
    // Neither a result nor a failure means the import was cancelled, so nothing is synced or
    // reloaded.
    if (!result) {
        showSnackBar(this, tr_(QStringLiteral("import_cancelled")));
        co_return;
    }
    SyncService::instance().syncSoon();
    showSnackBar(this, *result);
    co_await _loadData();
}

QCoro::Task<> ProductManagementScreen::_exportProducts()
{
    QPointer self(this);
    if (_workbookBusy)
        co_return;
    _workbookBusy = true;
    showSnackBar(this, tr_(QStringLiteral("exporting")));
    WorkProgress progress;
    ProgressDialog::follow(this, &progress, tr_(QStringLiteral("exporting")));
    std::optional<QString> written;
    std::optional<QString> failure;
    try {
        written = co_await ExcelService::exportProducts(shopId, &progress);
    } catch (const std::exception& error) {
        // A workbook that could not be built or written is a failure, never a cancelled export.
        failure = errorText(error);
    }
    if (!self)
        co_return;
    _workbookBusy = false;
    // Two optionals tell three endings apart: a failure text, neither set for a cancelled export,
    // or where the workbook was written.
    if (failure)
        showSnackBar(this, *failure, FeedbackKind::Error);
    else if (!written)
        showSnackBar(this, tr_(QStringLiteral("export_cancelled")));
    else
        showSnackBar(this, tr_(QStringLiteral("exported_to")) + QStringLiteral(": ") + *written);
}
