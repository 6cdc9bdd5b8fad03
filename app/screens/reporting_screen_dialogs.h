#pragma once

#include "widgets/editor_dialog.h"
#include "widgets/modal_dialog.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPair>
#include <QString>

#include <optional>

class QCalendarWidget;
class QLineEdit;

// The date-range picker of the report period and the day picker of the final report. Days from
// 1 January 2020 to 1 January 2100 can be chosen.
class ReportDateDialog : public ModalDialog
{
    Q_OBJECT
public:
    static inline const QDate firstDate{2020, 1, 1};
    static inline const QDate lastDate{2100, 1, 1};

    // A range: its first and last day (the same day for a one-day range).
    static QCoro::Task<std::optional<QPair<QDate, QDate>>> askRange(QWidget* parent, QDate first, QDate last);
    static QCoro::Task<std::optional<QDate>> askDay(QWidget* parent, QDate day);

    std::optional<QPair<QDate, QDate>> answer() const;

private:
    ReportDateDialog(QWidget* parent, QDate first, std::optional<QDate> last);

    QCalendarWidget* _first;
    QCalendarWidget* _last = nullptr;
    friend class ReportingScreenTestAccess;
};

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
