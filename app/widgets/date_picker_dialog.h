#pragma once

#include "widgets/modal_dialog.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPair>

#include <optional>

class QCalendarWidget;

// The one date picker: one calendar day, or a range of days on two calendars with the chosen
// period above them. Days from 1 January 2020 to 1 January 2100 can be chosen. No value when
// cancelled or dismissed.
class DatePickerDialog : public ModalDialog
{
    Q_OBJECT
public:
    using Range = QPair<QDate, QDate>;

    static inline const QDate firstDate{2020, 1, 1};
    static inline const QDate lastDate{2100, 1, 1};

    static QCoro::Task<std::optional<QDate>> askDay(QWidget* parent, QDate day);
    // A range: its first and last day (the same day for a one-day range).
    static QCoro::Task<std::optional<Range>> askRange(QWidget* parent, Range initial);

    // A day comes back as a range of that one day.
    std::optional<Range> answer() const;

    // The day, or the start of the range.
    QCalendarWidget* startCalendar() const { return _start; }
    // The end of the range; none when a single day is picked.
    QCalendarWidget* endCalendar() const { return _end; }

private:
    DatePickerDialog(QWidget* parent, QDate start, std::optional<QDate> end);

    QCalendarWidget* _start;
    QCalendarWidget* _end = nullptr;
};
