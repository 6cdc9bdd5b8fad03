#include "screens/users_security_screen.h"

#include "screens/add_edit_user_dialog.h"
#include "screens/users_security_screen_roles.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/sync_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/editor_dialog.h"
#include "widgets/feedback.h"
#include "widgets/list_page.h"
#include "widgets/pos_icons.h"
#include "widgets/row_table_model.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using Glyph = PosIcons::Glyph;

namespace {

// Exactly 1 counts as active; a missing or null value converts to 0 and so reads as inactive.
bool isActive(const QVariantMap& user)
{
    return user.value(QStringLiteral("is_active")).toLongLong() == 1;
}

// A missing key, a null and an empty string come out as a dash; text made of spaces alone is kept.
QString orDash(const QVariantMap& row, const QString& key)
{
    const QString text = row.value(key).toString();
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// The activity cell: a green check for an active user, a muted cross otherwise.
class ActivityDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style paints the cell without its text, which keeps the selection look, and the mark
    // goes on top. The whole row is read through RowRole, so the state comes from the is_active
    // value and not from the cell's text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = background.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        const bool active = isActive(index.data(RowTableModel::RowRole).toMap());
        // QRect::center() names a whole pixel, so starting 9.5 before it centres the 20-unit
        // square on that pixel's middle: a centre of 24 gives 14.5 to 34.5, around 24.5.
        const QRectF mark(option.rect.center().x() - 9.5, option.rect.center().y() - 9.5, 20, 20);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        PosIcons::paint(painter, mark, active ? Glyph::Check : Glyph::Close,
                        active ? Theme::success : Theme::muted);
        painter->restore();
    }
};

// Asks for a new password: closes with it, trimmed, once it has at least six characters.
class PasswordResetDialog : public EditorDialog
{
public:
    PasswordResetDialog(QWidget* parent, const QString& username)
        : EditorDialog(parent, username + QStringLiteral(" — Password Reset"))
    {
        setObjectName(QStringLiteral("passwordResetDialog"));
        _field = addField(QStringLiteral("newPasswordField"), tr_(QStringLiteral("new_password")));
        _field->setEchoMode(QLineEdit::Password);
        _field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
        addSaveButtons(tr_(QStringLiteral("reset_password")), tr_(QStringLiteral("cancel")));
        connect(saveButton(), &BusyButton::triggered, this, [this] { _doReset(); });
        connect(_field, &QLineEdit::returnPressed, this, [this] { _doReset(); });
    }

    // Trims as _doReset() does, so the text that passed the length check is the text handed on.
    std::optional<QString> answer() const { return _field->text().trimmed(); }

protected:
    void showEvent(QShowEvent* event) override
    {
        EditorDialog::showEvent(event);
        _field->setFocus();
    }

private:
    // Spaces at the ends do not count: five letters between two spaces trim to 5 and are refused.
    // The dialog then stays open with the text still in the field.
    void _doReset()
    {
        if (_field->text().trimmed().size() >= 6)
            accept();
        else
            showSnackBar(this, tr_(QStringLiteral("min_characters")));
    }

    QLineEdit* _field = nullptr;
};

} // namespace

UsersSecurityScreen::UsersSecurityScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("usersSecurityScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("usersSecurityTabs"));
    _tabs->setDocumentMode(true);
    column->addWidget(_tabs);

    _list = new ListPage;
    _list->setObjectName(QStringLiteral("usersList"));
    _list->setSearchShown(false);
    _list->setMinimumTableWidth(600);
    _list->addToolButton(QStringLiteral("refreshButton"), PosIcons::icon(Glyph::Refresh),
                         QStringLiteral("Refresh"), [this] { _startLoad(); });
    _list->addToolButton(QStringLiteral("addUserButton"), PosIcons::icon(Glyph::Add),
                         QStringLiteral("Add user"),
                         [this] { runDetached(_showAddEditUserDialog(std::nullopt), "USER EDITOR ERROR:"); });
    _list->addToolButton(
        QStringLiteral("editUserButton"), PosIcons::icon(Glyph::Edit), QStringLiteral("Edit"),
        [this] {
            if (auto picked = _list->selectedRow())
                runDetached(_showAddEditUserDialog(picked), "USER EDITOR ERROR:");
        },
        true);
    _list->addToolButton(
        QStringLiteral("deleteUserButton"), PosIcons::icon(Glyph::Delete), QStringLiteral("Delete"),
        [this] { runDetached(_deleteSelectedUser(), "USER DELETE ERROR:"); }, true);
    _list->addToolButton(
        QStringLiteral("resetPasswordButton"), PosIcons::icon(Glyph::Key), QStringLiteral("Reset password"),
        [this] { runDetached(_resetPasswordForSelected(), "PASSWORD RESET ERROR:"); }, true);
    _showInactiveSwitch = new QCheckBox(QStringLiteral("Show inactive users"));
    _showInactiveSwitch->setObjectName(QStringLiteral("showInactiveSwitch"));
    // The flag must be set before the load starts, because _loadUsers() passes it to the query.
    connect(_showInactiveSwitch, &QCheckBox::toggled, this, [this](bool on) {
        _showInactive = on;
        _startLoad();
    });
    _list->toolbar()->addWidget(_showInactiveSwitch);
    _list->toolbar()->addStretch();

    // The order must match the Column enum in the header: ActiveColumn is used below as an index
    // for the tap action and the delegate, so a column inserted before it here must be added there
    // too.
    _list->setColumns({
        {.key = QStringLiteral("first_name"),
         .title = QStringLiteral("First name"),
         .text = [](const QVariantMap& row) { return orDash(row, QStringLiteral("first_name")); },
         .share = 2},
        {.key = QStringLiteral("last_name"),
         .title = QStringLiteral("Last name"),
         .text = [](const QVariantMap& row) { return orDash(row, QStringLiteral("last_name")); },
         .share = 2},
        {.key = QStringLiteral("email"),
         .title = QStringLiteral("Email"),
         .text = [](const QVariantMap& row) { return orDash(row, QStringLiteral("email")); },
         .share = 3},
        {.key = QStringLiteral("role"), .title = QStringLiteral("Role"), .share = 2},
        {.key = QStringLiteral("is_active"),
         .title = QStringLiteral("Active"),
         .text =
             [](const QVariantMap& row) {
                 return isActive(row) ? QStringLiteral("Active") : QStringLiteral("Inactive");
             },
         .alignment = Qt::AlignCenter,
         .width = 50},
    });
    // A tap on the activity icon toggles that user, selected or not.
    _list->setActionColumn(ActiveColumn, Glyph::Check, [this](const QVariantMap& row) {
        runDetached(_toggleUserActive(row), "USER ACTIVE ERROR:");
    });
    // The view does not take ownership of a column delegate; making the view its parent is what
    // frees it.
    _list->view()->setItemDelegateForColumn(ActiveColumn, new ActivityDelegate(_list->view()));
    _tabs->addTab(_list, QStringLiteral("Users"));

    _security = new UsersSecurityRolesTab(shopId);
    _tabs->addTab(_security, QStringLiteral("Security"));

    rebuild();
}

UsersSecurityScreen::~UsersSecurityScreen() = default;

void UsersSecurityScreen::rebuild()
{
    _list->setEmptyText(tr_(QStringLiteral("no_users")));
    _security->rebuild();
}

// A widget gets a show event again after being hidden, so _started limits the automatic load to
// the first one.
void UsersSecurityScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    if (_started)
        return;
    _started = true;
    // Both loads start together; neither waits for the other.
    _startLoad();
    _security->startLoad();
}

void UsersSecurityScreen::_startLoad()
{
    runDetached(_loadUsers(), "USERS LOAD ERROR:");
}

// The screen can be destroyed during the query, and the result is then dropped. _loads goes up
// after the rows are handed over, so a raised count means the list has them.
QCoro::Task<> UsersSecurityScreen::_loadUsers()
{
    QPointer self(this);
    _list->setLoading();
    QList<QVariantMap> users = co_await DatabaseHelper::instance().getUsers(shopId, _showInactive);
    if (!self)
        co_return;
    _list->setRows(std::move(users));
    ++_loads;
}

// An empty optional from the service means consent; text in it is the reason for the refusal. A
// refusal still returns false when the screen has gone, so the caller stops, but no message is
// shown then.
QCoro::Task<bool> UsersSecurityScreen::_serverFirst(QString action, JsonFields fields)
{
    QPointer self(this);
    const std::optional<QString> refusal = co_await SyncService::instance().serverUserAction(action, fields);
    if (!refusal)
        co_return true;
    if (self)
        showSnackBar(this, *refusal, FeedbackKind::Error);
    co_return false;
}

// Uses the screen for the message, so callers check their guarded pointer first. It only reports:
// the change on the server is not taken back.
void UsersSecurityScreen::_reportLocalFailure(const std::exception& failure)
{
    qDebug().noquote() << "USER LOCAL WRITE ERROR:" << failure.what();
    showSnackBar(this, errorText(failure), FeedbackKind::Error);
}

// No map means a new user, a map means editing that one. Closing the dialog without an answer
// counts the same as false, and the list is not reloaded.
QCoro::Task<> UsersSecurityScreen::_showAddEditUserDialog(std::optional<QVariantMap> existing)
{
    QPointer self(this);
    const std::optional<bool> saved = co_await AddEditUserDialog::ask(this, shopId, existing);
    if (self && saved.value_or(false))
        co_await _loadUsers();
}

QCoro::Task<> UsersSecurityScreen::_toggleUserActive(QVariantMap user)
{
    QPointer self(this);
    const bool activate = !isActive(user);
    const QString username = user.value(QStringLiteral("username")).toString();
    const JsonFields fields{{QStringLiteral("username"), username}, {QStringLiteral("is_active"), activate}};
    const bool accepted = co_await _serverFirst(QStringLiteral("set_active"), fields);
    // Once the server has the change the counter takes it too, even when the screen went meanwhile.
    if (!accepted)
        co_return;
    try {
        co_await DatabaseHelper::instance().setUserActive(user.value(QStringLiteral("id")).toLongLong(),
                                                          activate);
    } catch (const std::exception& failure) {
        if (self)
            _reportLocalFailure(failure);
        co_return;
    }
    if (self)
        co_await _loadUsers();
}

QCoro::Task<> UsersSecurityScreen::_deleteSelectedUser()
{
    QPointer self(this);
    const std::optional<QVariantMap> picked = _list->selectedRow();
    if (!picked)
        co_return;
    const QVariant id = picked->value(QStringLiteral("id"));
    if (picked->value(QStringLiteral("role")).toString() == QLatin1String("admin")) {
        const QList<QVariantMap>& users = _list->rows();
        const bool otherActiveAdmin = std::any_of(users.begin(), users.end(), [&](const QVariantMap& u) {
            return u.value(QStringLiteral("id")) != id &&
                   u.value(QStringLiteral("role")).toString() == QLatin1String("admin") && isActive(u);
        });
        if (!otherActiveAdmin) {
            showSnackBar(this, tr_(QStringLiteral("cannot_delete_last_admin")));
            co_return;
        }
    }
    const QString username = picked->value(QStringLiteral("username")).toString();
    const QString question = QStringLiteral("\"") + username + QStringLiteral("\" — ") +
                             tr_(QStringLiteral("delete_user_confirm"));
    const bool yes = co_await _list->confirmDelete(question);
    if (!self || !yes)
        co_return;
    const JsonFields fields{{QStringLiteral("username"), username}};
    const bool accepted = co_await _serverFirst(QStringLiteral("delete"), fields);
    if (!accepted)
        co_return;
    try {
        co_await DatabaseHelper::instance().deleteUser(id.toLongLong());
    } catch (const std::exception& failure) {
        if (self)
            _reportLocalFailure(failure);
        co_return;
    }
    if (self)
        co_await _loadUsers();
}

QCoro::Task<> UsersSecurityScreen::_resetPasswordForSelected()
{
    QPointer self(this);
    const std::optional<QVariantMap> picked = _list->selectedRow();
    if (!picked)
        co_return;
    const QString username = picked->value(QStringLiteral("username")).toString();
    const std::optional<QString> password =
        co_await ModalDialog::ask(new PasswordResetDialog(this, username));
    if (!self || !password)
        co_return;
    const JsonFields fields{{QStringLiteral("username"), username}, {QStringLiteral("password"), *password}};
    const bool accepted = co_await _serverFirst(QStringLiteral("reset_password"), fields);
    if (!accepted)
        co_return;
    try {
        co_await DatabaseHelper::instance().resetUserPassword(
            picked->value(QStringLiteral("id")).toLongLong(), *password);
    } catch (const std::exception& failure) {
        if (self)
            _reportLocalFailure(failure);
        co_return;
    }
    if (self)
        showSnackBar(this, tr_(QStringLiteral("password_changed")));
}
