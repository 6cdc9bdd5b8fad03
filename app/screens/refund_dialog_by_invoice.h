#pragma once

#include "screens/refund_dialog_page.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class Notice;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The refund dialog's road by invoice: today's paid sales as a list, and one sale's lines with a
// quantity and a unit price each, refunded together.
class RefundByInvoicePage : public RefundPage
{
    Q_OBJECT
public:
    RefundByInvoicePage(QString shopId, QString username, QWidget* parent);

    // Fills `column` with a tile per sale whose invoice number or customer matches `query`.
    void fillList(QVBoxLayout* column, QWidget* parent, const QList<QVariantMap>& sales,
                  const QString& query);
    bool hasSelection() const override { return _selectedSale.has_value(); }
    // The selected sale's invoice number.
    QString selectionTitle() const override;
    void clearSelection() override;
    void refresh(const std::optional<QString>& error) override;

private:
    friend class RefundDialogTestAccess;

    static QList<QVariantMap> _itemsOf(const QVariantMap& sale);
    static bool _fullyRefunded(const QVariantMap& sale);
    static QString _timeOf(const QVariantMap& sale);
    static QList<QVariantMap> _shownSales(const QList<QVariantMap>& sales, const QString& query);
    QWidget* _saleTile(const QVariantMap& sale, QWidget* parent);
    void _selectSale(const QVariantMap& sale);
    QWidget* _itemCard(const QVariantMap& line, QWidget* parent);
    double _priceOf(qint64 lineId) const;
    bool _priceValid(const QVariantMap& line) const;
    bool _canConfirm() const;
    double _total() const;
    QCoro::Task<> _confirm();

    std::optional<QVariantMap> _selectedSale;
    QMap<qint64, qint64> _itemQty;
    QMap<qint64, QLineEdit*> _itemPriceControllers;

    Notice* _error = nullptr;
    QWidget* _cards = nullptr;
    QLabel* _totalLabel = nullptr;
    BusyButton* _confirmButton = nullptr;
    struct _CardWidgets
    {
        QLabel* quantity = nullptr;
        QPushButton* minus = nullptr;
        QPushButton* plus = nullptr;
        QLabel* note = nullptr;
    };
    QHash<qint64, _CardWidgets> _cardWidgets;
};
