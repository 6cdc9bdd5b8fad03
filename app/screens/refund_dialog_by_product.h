#pragma once

#include "screens/refund_dialog_page.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <limits>
#include <optional>
#include <utility>

class BusyButton;
class Notice;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The refund dialog's road by product: today's sold products as a list, and for one of them a
// quantity taken from the newest sales first at one unit price.
class RefundByProductPage : public RefundPage
{
    Q_OBJECT
public:
    RefundByProductPage(QString shopId, QString username, QWidget* parent);

    // Fills `column` with a tile per product of `sales` whose name or barcode matches `query`.
    void fillList(QVBoxLayout* column, QWidget* parent, const QList<QVariantMap>& sales,
                  const QHash<qint64, QString>& barcodes, const QString& query);
    // An exact barcode or a single match opens its product; none gives the refusal to show.
    std::optional<QString> submit(const QString& text, const QList<QVariantMap>& sales,
                                  const QHash<qint64, QString>& barcodes);
    bool hasSelection() const override { return _selectedGroup.has_value(); }
    // The selected product's name.
    QString selectionTitle() const override;
    void clearSelection() override;
    void refresh(const std::optional<QString>& error) override;

private:
    friend class RefundDialogTestAccess;

    // One sale line of a product group.
    struct _Line
    {
        qint64 saleItemId = 0;
        QString invoiceNumber;
        std::optional<QDateTime> saleDate;
        qint64 remainingQty = 0;
        double maxUnitPrice = 0;
        // What is left of what was paid for the line: what its last units give back at most.
        double refundableAmount = std::numeric_limits<double>::infinity();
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
    using _Allocation = QList<std::pair<_Line, qint64>>;

    static QList<_Group> _buildGroups(const QList<QVariantMap>& sales,
                                      const QHash<qint64, QString>& barcodes);
    static QList<_Group> _filterGroups(const QList<_Group>& groups, const QString& text);
    static _Allocation _allocate(const _Group& group, qint64 quantity);
    static double _avgPaid(const _Group& group, qint64 quantity);

    QWidget* _groupTile(const _Group& group, QWidget* parent);
    // Opens the group; a fully refunded one gives the refusal to show instead.
    std::optional<QString> _selectGroup(const _Group& group);
    void _changeQty(qint64 quantity);
    double _userPrice() const;
    bool _priceOk() const;
    double _total() const;
    bool _canConfirm() const;
    QCoro::Task<> _confirm();

    std::optional<_Group> _selectedGroup;
    qint64 _qty = 1;
    bool _priceEdited = false;

    Notice* _error = nullptr;
    QLabel* _counts = nullptr;
    QLabel* _qtyLabel = nullptr;
    QPushButton* _minus = nullptr;
    QPushButton* _plus = nullptr;
    QLineEdit* _price = nullptr;
    QLabel* _currency = nullptr;
    QLabel* _note = nullptr;
    QWidget* _allocRows = nullptr;
    QLabel* _totalLabel = nullptr;
    BusyButton* _confirmButton = nullptr;
};
