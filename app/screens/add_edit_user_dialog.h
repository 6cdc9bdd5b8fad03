#pragma once

#include "widgets/editor_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class QComboBox;
class QLineEdit;

// Adds a user to a shop or edits one: on the shop server first, then in the local table. The user
// name of an existing user is fixed, and its password changes only through a reset. Closes with true
// after a save; a refusal of the server is shown and the dialog stays open with its inputs.
class AddEditUserDialog : public EditorDialog
{
    Q_OBJECT
public:
    AddEditUserDialog(QWidget* parent, QString shopId, std::optional<QVariantMap> editedUser);

    const QString shopId;
    const std::optional<QVariantMap> editedUser;

    std::optional<bool> answer() const { return true; }
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString shopId,
                                                std::optional<QVariantMap> editedUser);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _isEditing() const { return editedUser.has_value(); }
    // The form checks on the inputs as typed; each failure shows under its input.
    bool _validate();
    void _startSave();
    QCoro::Task<> _save();

    QLineEdit* _firstName = nullptr;
    QLineEdit* _lastName = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _mobile = nullptr;
    QLineEdit* _password = nullptr;
    QComboBox* _roleChoice = nullptr;
    bool _saving = false;

    friend class UsersSecurityScreenTestAccess;
};
