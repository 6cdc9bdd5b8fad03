#pragma once

#include "widgets/modal_dialog.h"

#include <QDate>
#include <QPair>

#include <optional>

class QCalendarWidget;
class QDateEdit;

// Picks one calendar day between `first` and `last`; no value when cancelled or dismissed.
class DatePickerDialog : public ModalDialog
{
    Q_OBJECT
public:
    DatePickerDialog(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last);

    static QCoro::Task<std::optional<QDate>> ask(QWidget* parent, QDate initial, QDate first, QDate last);
    std::optional<QDate> answer() const;

    QCalendarWidget* calendar() const { return _calendar; }

private:
    QCalendarWidget* _calendar;
};

// Picks a period of calendar days (start and end, both included) between `first` and `last`.
class DateRangeDialog : public ModalDialog
{
    Q_OBJECT
public:
    using Range = QPair<QDate, QDate>;

    DateRangeDialog(QWidget* parent, const Range& initial, const QDate& first, const QDate& last);

    static QCoro::Task<std::optional<Range>> ask(QWidget* parent, Range initial, QDate first, QDate last);
    // An end before the start is read as the period between them.
    std::optional<Range> answer() const;

    QDateEdit* startField() const { return _start; }
    QDateEdit* endField() const { return _end; }

private:
    QDateEdit* _start;
    QDateEdit* _end;
};
