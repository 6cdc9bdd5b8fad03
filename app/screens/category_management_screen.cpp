/*
 * Shows a shop's categories in a list and lets the user add, edit and delete them. Toolbar buttons
 * and row taps start coroutines through runDetached, each with its own error label. A saved edit
 * or a confirmed delete ends by loading the whole list again, so rows are never patched in place.
 * After each wait the coroutines check that the screen still exists.
 */
#include "screens/category_management_screen.h"

#include "screens/category_management_editor.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "widgets/icon_cell_delegate.h"
#include "widgets/list_page.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using Glyph = PosIcons::Glyph;

CategoryManagementScreen::CategoryManagementScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("categoryManagementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _list = new ListPage(this);
    column->addWidget(_list);
    _list->setSearchShown(false);
    // With the header hidden the column titles are out of sight, which is why the tax cells carry
    // their own caption.
    _list->view()->horizontalHeader()->hide();

    // The callbacks for refresh, add, edit and delete. An empty optional passed to _edit stands
    // for a new category.
    _buttons = _list->addRecordButtons(
        QStringLiteral("Category"), [this] { _startLoad(); }, [this] { _edit(std::nullopt); },
        [this] { _edit(_list->selectedRow()); },
        [this] { runDetached(_deleteSelected(), "CATEGORY DELETE ERROR:"); });
    _list->toolbar()->addStretch();
    _list->stateStack()->setEmptyIcon(PosIcons::icon(Glyph::Category, Theme::muted));

    QTableView* view = _list->view();
    // The view does not take ownership of a column delegate, so the delegate gets the view as its
    // parent to be deleted with it.
    view->setItemDelegateForColumn(IconColumn, new IconCellDelegate(Glyph::Category, view));
    _list->setActionColumn(EditColumn, Glyph::Edit, [this](const QVariantMap& row) { _edit(row); });
    // A double tap opens the row's editor and leaves the selection as it was.
    connect(_list, &ListPage::rowActivated, this, [this](const QVariantMap& row) { _edit(row); });
    _list->loadOnFirstShow([this] { _startLoad(); });
    // Needs both _list and _buttons, so it runs after they are set up. It sets texts and columns
    // without loading any rows.
    rebuild();
}

CategoryManagementScreen::~CategoryManagementScreen() = default;

void CategoryManagementScreen::rebuild()
{
    setButtonText(_buttons.refresh, tr_(QStringLiteral("refresh")));
    setButtonText(_buttons.add, tr_(QStringLiteral("add_new_category")));
    setButtonText(_buttons.edit, tr_(QStringLiteral("edit")));
    setButtonText(_buttons.remove, tr_(QStringLiteral("delete")));
    _list->setEmptyText(tr_(QStringLiteral("no_categories")));
    // The order must agree with IconColumn and EditColumn: the first entry leaves its text empty
    // for the icon, the last holds the edit action.
    const QList<RowColumn> columns = {
        {.key = QString(),
         .title = QString(),
         .text = [](const QVariantMap&) { return QString(); },
         .width = 44},
        {.key = QStringLiteral("name"),
         .title = tr_(QStringLiteral("category_name")),
         .share = 3,
         .bold = [](const QVariantMap&) { return true; }},
        {.key = QStringLiteral("tax_percent"),
         .title = tr_(QStringLiteral("tax_percent")),
         .text =
             [](const QVariantMap& row) {
                 return tr_(QStringLiteral("tax_percent")) + QStringLiteral(": ") +
                        Numbers::plain(row.value(QStringLiteral("tax_percent")).toDouble()) +
                        QStringLiteral("%");
             },
         .share = 2},
        {.key = QString(),
         .title = QString(),
         .text = [](const QVariantMap&) { return tr_(QStringLiteral("edit")); },
         .alignment = Qt::AlignCenter,
         .width = 44},
    };
    _list->setColumns(columns);
}

void CategoryManagementScreen::_startLoad()
{
    runDetached(_loadData(), "CATEGORY LOAD ERROR:");
}

QCoro::Task<> CategoryManagementScreen::_loadData()
{
    QPointer self(this);
    _list->setLoading();
    QList<QVariantMap> categories = co_await DatabaseHelper::instance().getCategories(shopId);
    if (!self)
        co_return;
    _list->setRows(std::move(categories));
    // Counts finished loads; one that throws, or outlives the screen, does not get here.
    ++_loads;
}

void CategoryManagementScreen::_edit(std::optional<QVariantMap> existing)
{
    runDetached(_showAddDialog(std::move(existing)), "CATEGORY EDITOR ERROR:");
}

// The row is taken by value so that the coroutine keeps its own copy while the editor is open.
QCoro::Task<> CategoryManagementScreen::_showAddDialog(std::optional<QVariantMap> existing)
{
    QPointer self(this);
    const std::optional<bool> saved = co_await CategoryEditorDialog::ask(this, shopId, existing);
    // Closing the editor without saving gives no value, which counts as false and skips the
    // reload.
    if (self && saved.value_or(false))
        co_await _loadData();
}

QCoro::Task<> CategoryManagementScreen::_deleteSelected()
{
    QPointer self(this);
    // The row is copied before the question is asked, so the answer applies to it even if the
    // selection changes meanwhile.
    const std::optional<QVariantMap> picked = _list->selectedRow();
    if (!picked)
        co_return;
    const QString question = tr_(QStringLiteral("delete_category_confirm"));
    const bool yes = co_await _list->confirmDelete(question);
    if (!self || !yes)
        co_return;
    // Its products stay, without a category.
    const qint64 id = picked->value(QStringLiteral("id")).toLongLong();
    // If this throws, the reload is skipped and the list stays as it was.
    co_await DatabaseHelper::instance().deleteCategory(id);
    if (!self)
        co_return;
    co_await _loadData();
}
