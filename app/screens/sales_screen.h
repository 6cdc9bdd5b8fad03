#pragma once

#include "screens/product_search.h"
#include "services/product_catalogue.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class CartModel;
class CartPanel;
class Checkout;
class ProductGridView;
class ProductListModel;
class ProductSearchBar;
class ProductSheet;
class SalesToolbar;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

// The cashier's home: toolbar, product panel and cart, by window width and preference. The page is
// the view and holds the screen's state; everything below runs on the UI event loop, and every
// result that arrives after the page has gone is dropped.
class SalesScreen : public Page
{
    Q_OBJECT
public:
    SalesScreen(QString shopId, QString username, QWidget* parent = nullptr);
    ~SalesScreen() override;

    const QString shopId;
    const QString username;

    void rebuild() override;

    // Below this page width the product grid gives way to the compact search bar.
    static constexpr int narrowBelow = 600;
    static constexpr int cartPanelWidth = 340;
    static constexpr int refocusDelayMs = 5000;
    static constexpr int kTopSellerCount = 20;

    bool isNarrowLayout() const { return _narrow || !showProductPanel; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- shell ----

    // Places toolbar, search bar, product panel and cart for the current width and flags.
    void _arrange();
    // Brings every widget in line with the state ("one redraw").
    void _redraw();
    QCoro::Task<> _loadData();
    QCoro::Task<> _loadSettings();
    // Starts a load without awaiting it.
    void _startLoadData();
    void _startLoadSettings();
    bool _isTopRoute() const;
    bool _shortcutsBlocked() const;
    void _startRefocusTimer();
    void _focusSearchBar();
    // Puts the focus back into the search field on the next pass, if the screen is on top then.
    void _refocusSoon(bool afterOwnWindow = false);
    // Fields the cashier types into keep the focus they were given.
    static bool _takesText(const QWidget* widget);
    void _onSearchFocusChanged(bool gained);
    void _toast(const QString& message, int duration = 2000, bool error = false);
    void _buildToolbar();
    void _retranslateToolbar();
    QCoro::Task<> _showCashDrawer();
    void _onCashDrawerPressed();
    void _onDiscountPressed();
    QCoro::Task<> _showRefundDialog();
    void _onRefundPressed();
    void _onSyncUpdate();
    void _onProductPanelSettingChanged(bool show);
    // The "management" menu entry: asks the right again, then pushes the hub and reloads when it
    // is popped.
    QCoro::Task<> _openManagement();
    void _logout();
    void _sendTextInput(bool show);

    // ---- product panel ----

    // Recomputes the grid items and the suggestions from `searchQuery` (one pass over the index).
    void _applySearch();
    void _buildProductPanel();
    void _buildSearchBar();
    void _onSearchTextChanged(const QString& text);
    void _onSearchSubmitted();
    void _onFirstSearchButton();
    void _onClearSearch();
    void _onSuggestionTapped(const QVariantMap& row);
    QCoro::Task<> _submitAndRefocus(QString text);
    QCoro::Task<> _handleBarcodeSubmit(QString text);
    QCoro::Task<> _scanBarcode();
    void _showProductBottomSheet();
    void _toggleSoftKeyboard();

    // ---- cart ----

    // One unit of a product, under the stock rule, with its promotion when the line is new; the
    // search field has the focus again afterwards.
    QCoro::Task<> _addToCart(QVariantMap row);
    QCoro::Task<> _showDiscountDialog();
    void _buildCartPanel();

    // ---- checkout (sales_screen_checkout.cpp) ----

    // The payment-dialog sale (F10, the toolbar's payment button, the cart's Due button).
    QCoro::Task<> _completeSale();
    // The quick sale of the whole total, "cash" (F12) or "card" (F11).
    QCoro::Task<> _quickComplete(QString method);
    // Key and button entry points: start the sale paths without awaiting them.
    void _startCompleteSale();
    void _startQuickCash();
    void _startQuickCard();
    // The checkout of this screen's cart, made on first use.
    Checkout& _checkoutPaths();

    // ---- state ----

    ProductCatalogue allProducts;
    // Indices into allProducts, best seller first: what the grid shows for an empty search.
    QList<int> topSellers;
    ProductSearch _search;
    QString searchQuery;
    bool softKeyboardOn = false;
    bool cartOnLeft = true;
    bool showProductPanel = true;
    bool canSellDue = true;
    bool allowZeroStock = false;
    bool canGiveDiscount = false;
    bool canRefund = false;
    bool canManage = false;
    bool canVoid = false;
    // The sale paths; they hold the screen's busy flag (a sale is being saved).
    Checkout* _checkout = nullptr;
    // The cart: its lines, the selected line and the cart discount.
    CartModel* _cart = nullptr;

    bool _started = false;
    // Finished runs of the two loads (tests wait on them).
    int _dataLoads = 0;
    // Catalogues drawn (the grid shows before the top sellers are in).
    int _catalogueLoads = 0;
    int _settingsLoads = 0;
    bool _narrow = false;

    // ---- widgets ----

    // The search field is both the editable text and the focus handle of the search.
    QLineEdit* searchController = nullptr;
    QTimer* refocusTimer = nullptr;

    ProductListModel* _gridModel = nullptr;
    ProductListModel* _suggestionModel = nullptr;
    SalesToolbar* _toolbar = nullptr;
    QWidget* _body = nullptr;
    ProductSearchBar* _searchBar = nullptr;
    QWidget* _productPanel = nullptr;
    QStackedWidget* _gridStack = nullptr;
    ProductGridView* _grid = nullptr;
    QLabel* _noItems = nullptr;
    CartPanel* _cartPanel = nullptr;
    QWidget* _divider = nullptr;
    QPointer<ProductSheet> _sheet;

    friend class SalesScreenProbe;
};
