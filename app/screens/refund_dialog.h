#pragma once

#include "widgets/modal_dialog.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVariantMap>

#include <exception>
#include <optional>
#include <utility>

class BusyButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

// Gives money back for lines of today's paid sales and puts the goods back into stock, either by
// product (the quantity is taken from the newest sales first) or by invoice. Stays open after a
// refund so more can follow; returns no result.
class RefundDialog : public ModalDialog
{
    Q_OBJECT
public:
    RefundDialog(QWidget* parent, QString shopId, QString username);

    const QString shopId;
    const QString username;

    // One sale line of a product group.
    struct _Line
    {
        qint64 saleItemId = 0;
        QString invoiceNumber;
        std::optional<QDateTime> saleDate;
        qint64 remainingQty = 0;
        double maxUnitPrice = 0;
    };
    // One product of today's refundable sales, its lines newest sale first.
    struct _Group
    {
        QString productName;
        QString barcode;
        qint64 soldQty = 0;
        qint64 refundedQty = 0;
        QList<_Line> lines;
        qint64 remaining() const;
    };
    using Allocation = QList<std::pair<_Line, qint64>>;

    static QList<_Group> _buildGroups(const QList<QVariantMap>& sales,
                                      const QHash<qint64, QString>& barcodes);
    static QList<_Group> _filterGroups(const QList<_Group>& groups, const QString& text);
    static Allocation _allocate(const _Group& group, qint64 quantity);
    static double _avgPaid(const _Group& group, qint64 quantity);
    static QString _m(double amount);

private:
    QCoro::Task<> _init();
    QCoro::Task<> _reload();
    void _redraw();
    void _buildFrame();
    QWidget* _notice(const QString& text, const QColor& color, const QString& icon, QWidget* parent);
    void _setNotice(QLabel* label, const std::optional<QString>& text);
    void _backToList();
    void _onModeChosen(int mode);
    void _onSearchChanged();

    // By invoice.
    QList<QVariantMap> _shownSales() const;
    void _fillSalesList(QVBoxLayout* column);
    QWidget* _saleTile(const QVariantMap& sale, QWidget* parent);
    static QString _timeOf(const QVariantMap& sale);
    static bool _fullyRefunded(const QVariantMap& sale);
    static QList<QVariantMap> _itemsOf(const QVariantMap& sale);
    void _selectSale(const QVariantMap& sale);
    QWidget* _itemCard(const QVariantMap& line, QWidget* parent);
    void _updateItemsView();
    double _priceOf(qint64 lineId) const;
    bool _priceValid(const QVariantMap& line) const;
    bool _canConfirm() const;
    double _total() const;
    QCoro::Task<> _confirm();

    // By product.
    void _fillGroupList(QVBoxLayout* column);
    QWidget* _groupTile(const _Group& group, QWidget* parent);
    void _onSearchSubmitted(QString text);
    QCoro::Task<> _scan();
    void _selectGroup(const _Group& group);
    void _changeQty(qint64 quantity);
    void _updateProductView();
    double _pUserPrice() const;
    bool _pPriceOk() const;
    double _pTotal() const;
    bool _pCanConfirm() const;
    QCoro::Task<> _confirmProduct();

    QLineEdit* _searchController = nullptr;
    bool _loading = true;
    bool _canRefund = true;
    bool _dayClosed = false;
    bool _saving = false;
    QList<QVariantMap> _sales;
    std::optional<QVariantMap> _selectedSale;
    int _refundMode = 0;
    QHash<qint64, QString> _barcodes;
    std::optional<_Group> _selectedGroup;
    qint64 _pQty = 1;
    QLineEdit* _pPriceController = nullptr;
    bool _pPriceEdited = false;
    QMap<qint64, qint64> _itemQty;
    QMap<qint64, QLineEdit*> _itemPriceControllers;
    std::optional<QString> _error;
    std::optional<QString> _success;

    // Widgets of the frame.
    QToolButton* _backButton = nullptr;
    QLabel* _title = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _spinnerPage = nullptr;
    QWidget* _gatePage = nullptr;
    QLabel* _gateText = nullptr;
    QWidget* _listPage = nullptr;
    QButtonGroup* _modes = nullptr;
    QLabel* _listSuccess = nullptr;
    QLabel* _listError = nullptr;
    QToolButton* _scanButton = nullptr;
    QWidget* _entries = nullptr;
    QVBoxLayout* _entriesColumn = nullptr;
    QWidget* _salePage = nullptr;
    QLabel* _saleError = nullptr;
    QWidget* _cards = nullptr;
    QLabel* _saleTotal = nullptr;
    BusyButton* _saleConfirm = nullptr;
    struct _CardWidgets
    {
        QLabel* quantity = nullptr;
        QPushButton* minus = nullptr;
        QPushButton* plus = nullptr;
        QLabel* note = nullptr;
    };
    QHash<qint64, _CardWidgets> _cardWidgets;
    QWidget* _productPage = nullptr;
    QLabel* _productError = nullptr;
    QLabel* _productCounts = nullptr;
    QLabel* _pQtyLabel = nullptr;
    QPushButton* _pMinus = nullptr;
    QPushButton* _pPlus = nullptr;
    QLabel* _pNote = nullptr;
    QWidget* _allocRows = nullptr;
    QLabel* _pTotalLabel = nullptr;
    BusyButton* _productConfirm = nullptr;
};
