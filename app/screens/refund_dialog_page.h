#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// What the refund dialog holds of either road (by invoice, by product): the shop and cashier it
// refunds for, the reload it awaits after every refund, and the signals it redraws on.
class RefundPage : public QWidget
{
    Q_OBJECT
public:
    // Reloads today's refundable sales into the dialog; awaited after every refund.
    std::function<QCoro::Task<>()> reload;

    bool saving() const { return _saving; }
    virtual bool hasSelection() const = 0;
    // What the dialog's title names of the selection.
    virtual QString selectionTitle() const = 0;
    virtual void clearSelection() = 0;
    // Brings the page in line with its state; `error` is the dialog's red notice.
    virtual void refresh(const std::optional<QString>& error) = 0;

signals:
    // A sale or product was opened: the dialog drops its notices.
    void chosen();
    // A refund is being written: the dialog drops its red notice.
    void confirming();
    // A selection was made, or the page's state changed: the dialog redraws.
    void changed();
    // A refund attempt is over and the list is reloaded: its refusal or its confirmation.
    void finished(std::optional<QString> error, std::optional<QString> success);

protected:
    RefundPage(QString shopId, QString username, QWidget* parent);

    // Starts a confirm: false without a selection, while another one writes, or when the page
    // went while the dialog heard of it.
    bool _startConfirm();
    // Ends a confirm once its writes are over (`failed`: the refusal that stopped them): asks for
    // a sync when all went in and, while `page` is there, reloads today's sales through `reload`
    // (taken before the writes, as the page may go meanwhile), then clears the selection and
    // reports `failed` or `success`. A failed reload is the failure when the writes went in;
    // after a refusal it is dropped.
    static QCoro::Task<> _finishConfirm(QPointer<RefundPage> page, std::function<QCoro::Task<>()> reload,
                                        std::optional<QString> failed, QString success);

    const QString _shopId;
    const QString _username;
    bool _saving = false;
};
