/*
 * Shows a shop's promotions in a ListPage and runs adding, editing and deleting as coroutines.
 * Button presses start detached tasks, and a saved dialog or a finished delete leads back to
 * _load, so the rows shown come from the database rather than being patched in place. The screen
 * can be destroyed while a task waits, so each coroutine holds a QPointer to it and checks this
 * after a wait before touching members.
 */
#include "screens/promotions_screen.h"

#include "screens/add_promotion_dialog.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "widgets/feedback.h"
#include "widgets/list_page.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QHeaderView>
#include <QPointer>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using Glyph = PosIcons::Glyph;

PromotionsScreen::PromotionsScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("promotionsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _list = new ListPage(this);
    column->addWidget(_list);
    _list->setSearchShown(false);
    _list->view()->horizontalHeader()->hide();

    _buttons = _list->addRecordButtons(
        QStringLiteral("Promotion"), [this] { _startLoad(); }, [this] { _edit(std::nullopt); },
        [this] { _edit(_list->selectedRow()); },
        [this] { runDetached(_deleteSelected(), "PROMOTION DELETE ERROR:"); });
    // This screen's toolbar and empty-list texts are fixed English texts.
    setButtonText(_buttons.refresh, QStringLiteral("Refresh"));
    setButtonText(_buttons.add, QStringLiteral("Add promotion"));
    setButtonText(_buttons.edit, QStringLiteral("Edit"));
    setButtonText(_buttons.remove, QStringLiteral("Delete"));
    // Hidden until _load has found out whether the user may delete.
    _buttons.remove->hide();
    _list->toolbar()->addStretch();
    _list->setEmptyText(QStringLiteral("No promotions"));
    _list->stateStack()->setEmptyIcon(PosIcons::icon(Glyph::EyeOff, Theme::muted));
    _list->stateStack()->setEmptyAction(QStringLiteral("Create new promotion"),
                                        [this] { _edit(std::nullopt); });
    _list->loadOnFirstShow([this] { _startLoad(); });
    rebuild();
}

PromotionsScreen::~PromotionsScreen() = default;

// Any type other than "amount", a missing one included, reads as a percentage: a value of 10 with
// no type gives 10, then the percent sign and the word for off.
QString PromotionsScreen::discountText(const QVariantMap& promotion)
{
    const QString value = Money::amount(promotion.value(QStringLiteral("discount_value")).toDouble(), 0);
    const QString off = tr_(QStringLiteral("off"));
    if (promotion.value(QStringLiteral("discount_type")).toString() == QLatin1String("amount"))
        return SettingsService::currencyNotifier().value() + value + QLatin1Char(' ') + off;
    return value + QStringLiteral("% ") + off;
}

void PromotionsScreen::rebuild()
{
    const QList<RowColumn> columns = {
        {.key = QStringLiteral("product_name"),
         .title = tr_(QStringLiteral("product")),
         .share = 3,
         .bold = [](const QVariantMap&) { return true; }},
        {.key = QStringLiteral("discount_value"),
         .title = tr_(QStringLiteral("discount")),
         .text = discountText,
         .colour = [](const QVariantMap&) { return Theme::error; },
         .alignment = Qt::AlignTrailing | Qt::AlignVCenter,
         .share = 1,
         .bold = [](const QVariantMap&) { return true; }},
    };
    _list->setColumns(columns);
}

void PromotionsScreen::_startLoad()
{
    runDetached(_load(), "PROMOTION LOAD ERROR:");
}

QCoro::Task<> PromotionsScreen::_load()
{
    QPointer self(this);
    _list->setLoading();
    auto& store = DatabaseHelper::instance();
    // Both answers are collected before the Delete button and the rows are touched, so they change
    // together and from the same load.
    QList<QVariantMap> promotions = co_await store.getPromotions(shopId);
    if (!self)
        co_return;
    const QString role = SessionService::currentRole;
    const QString key = QStringLiteral("delete_promotion");
    const bool canDelete = co_await store.hasPermission(shopId, role, key);
    if (!self)
        co_return;
    _canDelete = canDelete;
    _buttons.remove->setVisible(_canDelete);
    _list->setRows(std::move(promotions));
    ++_loads;
}

void PromotionsScreen::_edit(std::optional<QVariantMap> existing)
{
    runDetached(_showAddDialog(std::move(existing)), "PROMOTION EDITOR ERROR:");
}

// The row is taken by value so that the coroutine owns it while the dialog is open. A dialog that
// gives no value counts as not saved, like false, and the list is not loaded again.
QCoro::Task<> PromotionsScreen::_showAddDialog(std::optional<QVariantMap> existing)
{
    QPointer self(this);
    const std::optional<bool> saved = co_await AddPromotionDialog::ask(this, shopId, existing);
    if (self && saved.value_or(false))
        co_await _load();
}

QCoro::Task<> PromotionsScreen::_deleteSelected()
{
    QPointer self(this);
    // A copy of the row as it is now, so the question and the deletion both concern this promotion
    // even if the selection moves while the answers are awaited.
    const std::optional<QVariantMap> picked = _list->selectedRow();
    if (!picked || _deleting)
        co_return;
    _deleting = true;
    // Set up after the check above, so a second press that returns there does not clear the flag
    // of the delete still running. From here on each way out, an exception included, resets it,
    // and on success that is after the reload at the end.
    const auto done = qScopeGuard([self] {
        if (self)
            self->_deleting = false;
    });
    // Asked again, whatever the toolbar showed: the right may be gone since the list was loaded.
    const QString role = SessionService::currentRole;
    const QString key = QStringLiteral("delete_promotion");
    const bool allowed = co_await DatabaseHelper::instance().hasPermission(shopId, role, key);
    if (!self)
        co_return;
    if (!allowed) {
        showSnackBar(this, tr_(QStringLiteral("delete_promotion_denied")));
        co_return;
    }
    // For a product named Tea the question starts with Tea in double quotes, then a dash and the
    // translated text.
    const QString question = QStringLiteral("\"") + picked->value(QStringLiteral("product_name")).toString() +
                             QStringLiteral("\" - ") + tr_(QStringLiteral("delete_promotion_confirm"));
    const bool yes = co_await _list->confirmDelete(question);
    if (!self || !yes)
        co_return;
    const qint64 id = picked->value(QStringLiteral("id")).toLongLong();
    co_await DatabaseHelper::instance().deletePromotion(id);
    if (!self)
        co_return;
    co_await _load();
}
