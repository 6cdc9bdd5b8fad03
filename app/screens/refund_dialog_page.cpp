#include "screens/refund_dialog_page.h"

#include "services/sync_service.h"
#include "services/user_text.h"

RefundPage::RefundPage(QString shopId, QString username, QWidget* parent)
    : QWidget(parent), _shopId(std::move(shopId)), _username(std::move(username))
{
}

bool RefundPage::_startConfirm()
{
    if (!hasSelection() || _saving)
        return false;
    QPointer self(this);
    _saving = true;
    emit confirming();
    return !self.isNull();
}

QCoro::Task<> RefundPage::_finishConfirm(QPointer<RefundPage> page, std::function<QCoro::Task<>()> reload,
                                         std::optional<QString> failed, QString success)
{
    if (!failed)
        SyncService::instance().syncSoon();
    try {
        if (page && reload)
            co_await reload();
    } catch (const std::exception& failure) {
        // After a refusal, the refusal is what the cashier needs to see, not the failed reload.
        if (!failed)
            failed = errorText(failure);
    }
    if (!page)
        co_return;
    page->clearSelection();
    page->_saving = false;
    emit page->finished(failed, failed ? std::nullopt : std::optional<QString>(success));
}
