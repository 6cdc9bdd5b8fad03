/*
 * Uses one form for adding and editing a user, and writes in two steps: SyncService sends the
 * change to the server, then DatabaseHelper stores it locally. Whether editedUser holds a row
 * decides the title, the password field, the action name and the local call. The save button and
 * Enter in the last text field run _startSave, which detaches _save; _saving lets one save through
 * at a time. A refusal or a failed local write leaves the dialog open, and accept follows only
 * when both steps succeeded.
 */
#include "screens/add_edit_user_dialog.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/sync_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/feedback.h"
#include "widgets/notice.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace {

// Gives empty text when there is no row, and also when the row lacks the key, so the constructor
// can fill the fields with the same calls in both modes.
QString textOf(const std::optional<QVariantMap>& row, const char* key)
{
    return row ? row->value(QString::fromLatin1(key)).toString() : QString();
}

} // namespace

// The base class is initialised before the members, so the title still sees editedRow before it is
// moved. The body has to read editedUser instead.
AddEditUserDialog::AddEditUserDialog(QWidget* parent, QString shopIdValue,
                                     std::optional<QVariantMap> editedRow)
    : EditorDialog(parent, tr_(editedRow ? QStringLiteral("edit_user") : QStringLiteral("add_user"))),
      shopId(std::move(shopIdValue)), editedUser(std::move(editedRow))
{
    setObjectName(QStringLiteral("addEditUserDialog"));
    _firstName = addField(QStringLiteral("firstNameField"), QStringLiteral("First name"),
                          textOf(editedUser, "first_name"));
    _lastName = addField(QStringLiteral("lastNameField"), QStringLiteral("Last name"),
                         textOf(editedUser, "last_name"));
    _email = addField(QStringLiteral("emailField"), QStringLiteral("Email"), textOf(editedUser, "email"));
    _username = addField(QStringLiteral("usernameField"), tr_(QStringLiteral("username")),
                         textOf(editedUser, "username"));
    _username->setEnabled(!_isEditing());
    _mobile = addField(QStringLiteral("mobileField"), tr_(QStringLiteral("mobile_number")),
                       textOf(editedUser, "mobile"));
    // When editing, _password stays null, and _validate and _save test for that. Enter saves from
    // whichever text field comes last: the password when adding, the mobile number when editing.
    if (!_isEditing()) {
        _password = addField(QStringLiteral("passwordField"), tr_(QStringLiteral("password")));
        _password->setEchoMode(QLineEdit::Password);
        connect(_password, &QLineEdit::returnPressed, this, [this] { _startSave(); });
    } else {
        connect(_mobile, &QLineEdit::returnPressed, this, [this] { _startSave(); });
    }

    _roleChoice = new QComboBox(box());
    _roleChoice->setObjectName(QStringLiteral("roleChoice"));
    // The visible text is translated, while the item data is the role that gets stored. The entry
    // shown as cashier, for example, is saved as "salesman".
    _roleChoice->addItem(tr_(QStringLiteral("cashier")), QStringLiteral("salesman"));
    _roleChoice->addItem(tr_(QStringLiteral("manager")), QStringLiteral("manager"));
    _roleChoice->addItem(tr_(QStringLiteral("admin")), QStringLiteral("admin"));
    const QString role = _isEditing() ? textOf(editedUser, "role") : QStringLiteral("salesman");
    // A role outside these three would give index -1, which leaves nothing selected, and saving
    // would then write an empty role. It is added under its own name instead: "auditor" would
    // become the fourth entry, at index 3, and survive the edit.
    if (_roleChoice->findData(role) < 0)
        _roleChoice->addItem(role, role);
    _roleChoice->setCurrentIndex(_roleChoice->findData(role));
    addRow(tr_(QStringLiteral("role")), _roleChoice);

    addSaveButtons(tr_(QStringLiteral("save")), tr_(QStringLiteral("cancel")));
    connect(saveButton(), &BusyButton::triggered, this, [this] { _startSave(); });
}

QCoro::Task<std::optional<bool>> AddEditUserDialog::ask(QWidget* parent, QString shopId,
                                                        std::optional<QVariantMap> editedUser)
{
    co_return co_await ModalDialog::ask(new AddEditUserDialog(parent, shopId, editedUser));
}

void AddEditUserDialog::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    _firstName->setFocus();
}

bool AddEditUserDialog::_validate()
{
    bool ok = true;
    // Runs for each field without an early return, so all messages are refreshed together. A
    // passed check clears the old message with nullopt, and ok can only turn from true to false.
    auto check = [&](QLineEdit* field, bool failed, const QString& messageKey) {
        setFieldError(field, failed ? std::optional(tr_(messageKey)) : std::nullopt);
        ok = ok && !failed;
    };
    check(_username, _username->text().isEmpty(), QStringLiteral("enter_username"));
    check(_mobile, _mobile->text().isEmpty(), QStringLiteral("enter_mobile_no"));
    // Checked only when the field exists, which is when adding. "abcde" has 5 characters and
    // fails, "abcdef" has 6 and passes.
    if (_password)
        check(_password, _password->text().size() < 6, QStringLiteral("min_characters"));
    return ok;
}

void AddEditUserDialog::_startSave()
{
    runDetached(_save(), "USER SAVE ERROR:");
}

QCoro::Task<> AddEditUserDialog::_save()
{
    QPointer self(this);
    // _saving is tested first, so a press during a running save leaves the field messages as they
    // are.
    if (_saving || !_validate())
        co_return;
    notice()->hide();
    const QString firstName = _firstName->text().trimmed();
    const QString lastName = _lastName->text().trimmed();
    const QString email = _email->text().trimmed();
    const QString mobile = _mobile->text().trimmed();
    const QString role = _roleChoice->currentData().toString();
    // Taken exactly as typed: blanks in a password are its own.
    const QString password = _password ? _password->text() : QString();
    // When editing, the name comes from the stored row and not from the disabled input, so the
    // server gets it exactly as it is stored, without trimming.
    const QString username = _isEditing() ? textOf(editedUser, "username") : _username->text().trimmed();
    JsonFields fields{{QStringLiteral("username"), username},  {QStringLiteral("first_name"), firstName},
                      {QStringLiteral("last_name"), lastName}, {QStringLiteral("email"), email},
                      {QStringLiteral("mobile"), mobile},      {QStringLiteral("role"), role}};
    // An update carries no "password" key at all, rather than an empty one.
    if (!_isEditing())
        fields.insert(QStringLiteral("password"), password);
    const QString action = _isEditing() ? QStringLiteral("update") : QStringLiteral("create");
    // Taken now: what the server accepts is stored here too, even when the dialog went meanwhile.
    const QString shop = shopId;
    // The presence of this id also picks the local call further down. _isEditing() could not be
    // asked there, because the dialog may be gone by then.
    const std::optional<qint64> editedId =
        _isEditing() ? std::optional(editedUser->value(QStringLiteral("id")).toLongLong()) : std::nullopt;

    _saving = true;
    saveButton()->setBusy(true);
    // An empty optional means the server accepted the change; a text is its refusal. Nothing has
    // been written locally yet, so a refusal needs no undoing.
    const std::optional<QString> refusal = co_await SyncService::instance().serverUserAction(action, fields);
    if (refusal) {
        if (!self)
            co_return;
        showSnackBar(this, *refusal, FeedbackKind::Error);
        _saving = false;
        saveButton()->setBusy(false);
        co_return;
    }

    // The server has the change; a failing local write leaves the two apart, so it is shown.
    std::optional<QString> localFailure;
    try {
        auto& store = DatabaseHelper::instance();
        if (editedId)
            co_await store.updateUser(*editedId, firstName, lastName, email, mobile, role);
        else
            co_await store.insertUser(shop, username, firstName, lastName, email, mobile, password, role);
    } catch (const std::exception& failure) {
        // Only the text is kept here, so success and failure share the test of self and the reset
        // of the busy state below.
        localFailure = errorText(failure);
    }
    if (!self)
        co_return;
    _saving = false;
    saveButton()->setBusy(false);
    if (localFailure) {
        notice()->showMessage(*localFailure, FeedbackKind::Error);
        co_return;
    }
    accept();
}
