#pragma once

#include "widgets/modal_dialog.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>

class Notice;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
class RefundByInvoicePage;
class RefundByProductPage;
class RefundPage;
class StateStack;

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

    // An amount with the shop's currency symbol, as the refund pages show it.
    static QString money(double amount);

    // While a confirm writes, the dialog closes once its writes are in: the selling screen reloads
    // when it closes, and would miss the units still being put back.
    void reject() override;

private:
    friend class RefundDialogTestAccess;

    QCoro::Task<> _init();
    QCoro::Task<> _reload();
    void _redraw();
    void _buildFrame();
    void _backToList();
    void _onModeChosen(int mode);
    void _onSearchChanged();
    void _onSearchSubmitted(const QString& text);
    QCoro::Task<> _scan();
    void _onFinished(const std::optional<QString>& error, const std::optional<QString>& success,
                     bool byProduct);
    bool _saving() const;
    // Both roads, by invoice first.
    QList<RefundPage*> _pages() const;

    QLineEdit* _searchController = nullptr;
    bool _loading = true;
    bool _canRefund = true;
    bool _dayClosed = false;
    QList<QVariantMap> _sales;
    int _refundMode = 0;
    QHash<qint64, QString> _barcodes;
    std::optional<QString> _error;
    std::optional<QString> _success;
    bool _closeWhenWritten = false;

    // Widgets of the frame.
    QToolButton* _backButton = nullptr;
    QLabel* _title = nullptr;
    StateStack* _state = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _gatePage = nullptr;
    Notice* _gateText = nullptr;
    QWidget* _listPage = nullptr;
    QButtonGroup* _modes = nullptr;
    Notice* _listSuccess = nullptr;
    Notice* _listError = nullptr;
    QToolButton* _scanButton = nullptr;
    QWidget* _entries = nullptr;
    QVBoxLayout* _entriesColumn = nullptr;
    RefundByInvoicePage* _byInvoice = nullptr;
    RefundByProductPage* _byProduct = nullptr;
};
