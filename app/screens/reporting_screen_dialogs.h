#pragma once

#include "widgets/editor_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QLineEdit;

// Asks the signed-in user's password before the day is closed. Accepted only once the store has
// confirmed the password; a wrong one keeps the dialog open with what was typed.
class DayCloseDialog : public EditorDialog
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString shopId, QString username);

    std::optional<bool> answer() const { return true; }

private:
    DayCloseDialog(QWidget* parent, QString shopId, QString username);
    QCoro::Task<> _confirm();

    QString _shopId;
    QString _username;
    QLineEdit* _password;
    friend class ReportingScreenTestAccess;
};
