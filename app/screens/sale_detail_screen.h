#pragma once

#include "widgets/elided_label.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QList>
#include <QString>
#include <QVariantMap>

class StateStack;
class QToolButton;
class QVBoxLayout;

// One stored sale in full, with its receipt printed again on demand. It only reads.
class SaleDetailScreen : public Page
{
    Q_OBJECT
public:
    explicit SaleDetailScreen(QVariantMap saleRow, QWidget* parent = nullptr);

    const QVariantMap saleRow;

    void rebuild() override;

    static constexpr int wideFrom = 860;
    static constexpr int sideColumnWidth = 340;

    // What a sale row shows wherever it appears (here and in the sales list).
    static QString invoiceText(const QVariantMap& sale);
    // "05/03/2025 09:07"; a date that cannot be read stands for now.
    static QString dateText(const QVariantMap& sale);
    static bool isPaid(const QVariantMap& sale);
    // The green "Paid" or red due badge.
    static QLabel* statusBadge(bool paid, const QString& dueText, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _load();
    QCoro::Task<> _printReceipt();
    void _startPrint();
    void _redraw();
    QWidget* _buildHeaderCard();
    QWidget* _buildItemsCard(bool scrolling);
    QWidget* _buildSummaryCard();
    QWidget* _buildPrintButton();

    QList<QVariantMap> _items;
    bool _loading = true;
    bool _wide = false;

    QLabel* _title = nullptr;
    QToolButton* _backButton = nullptr;
    QToolButton* _printIcon = nullptr;
    StateStack* _stack = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
};
