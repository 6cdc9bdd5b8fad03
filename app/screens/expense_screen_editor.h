#pragma once

#include "widgets/editor_dialog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The date of an expense as the editor keeps it: a local date-time plus the microseconds below the
// millisecond that a stored text may carry, so an unchanged date is written back as it was read.
struct ExpenseDate
{
    QDateTime time;
    int microseconds = 0; // 0..999, below the millisecond

    // "2025-05-17T14:03:22.123", with three more digits when there are microseconds.
    QString text() const;
    // The day key "2025-05-17".
    QString dayKey() const;
    // A stored text (a date alone, a date-time, with or without fractions); none when unreadable.
    static std::optional<ExpenseDate> read(const QString& text);
};

// Records a new expense or changes a stored one. Every write first asks whether the day it is dated
// is closed; a closed day refuses it and the editor stays open. Closes with true once written;
// `written` runs after every completed write, also one that outlived the editor (Cancel meanwhile).
class ExpenseEditor : public EditorDialog
{
    Q_OBJECT
public:
    // `expense` is the stored row to change, or none for a new expense; `now` is the moment the
    // editor opens (the date of a new expense).
    ExpenseEditor(QWidget* parent, QString shopId, std::optional<QVariantMap> expense, const QDateTime& now,
                  std::function<void()> written = {});

    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString shopId,
                                                std::optional<QVariantMap> expense, QDateTime now,
                                                std::function<void()> written = {});
    std::optional<bool> answer() const { return _saved ? std::optional<bool>(true) : std::nullopt; }

    static const QStringList& categories();
    // Stored value and label of the payment methods the editor offers.
    static const QList<QPair<QString, QString>>& paymentMethods();
    // A finite amount above zero in decimal notation, blanks around it ignored.
    static std::optional<double> readAmount(const QString& text);

    const QString shopId;
    const std::optional<QVariantMap> expense;

private:
    QCoro::Task<> _changeDate();
    QCoro::Task<> _save();
    bool _validate();
    void _showDate();
    void _showDayClosed();

    std::function<void()> _written;
    ExpenseDate _date;
    bool _saved = false;
    bool _pickingDate = false;

    QLabel* _dateLine;
    QPushButton* _changeDateButton;
    QComboBox* _category;
    QLineEdit* _title;
    QLineEdit* _amount;
    QComboBox* _payment;
    QPlainTextEdit* _note;

    friend class ExpenseScreenTestAccess;
};
