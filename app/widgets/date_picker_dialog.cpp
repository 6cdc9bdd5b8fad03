/*
 * Builds a modal box with one calendar or two and turns the selection into a range of days. An end
 * date given to the constructor selects range mode; without one `_end` stays null, which is how
 * answer() tells the modes apart. In range mode the calendars' selection signals keep the two
 * dates in order and refresh the period label.
 */
#include "widgets/date_picker_dialog.h"

#include "services/app_translations.h"
#include "services/report_period.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A selected day outside the allowed range is moved to the nearest limit, so 15 March 2019 shows
// as 1 January 2020. The selection is made before the constructor connects its handlers, so none
// of them runs for it.
QCalendarWidget* calendar(QWidget* parent, const QString& name, const QString& label, QDate selected)
{
    auto* widget = new QCalendarWidget(parent);
    widget->setObjectName(name);
    widget->setAccessibleName(label);
    widget->setDateRange(DatePickerDialog::firstDate, DatePickerDialog::lastDate);
    widget->setGridVisible(false);
    widget->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    widget->setSelectedDate(selected);
    return widget;
}

} // namespace

DatePickerDialog::DatePickerDialog(QWidget* parent, QDate start, std::optional<QDate> end)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("datePickerDialog"));
    const QString pick = tr_(QStringLiteral("select_date"));
    setTitle(pick);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (end) {
        setBoxWidth(640);
        // The range being chosen, as the period label reads it.
        auto* chosen = new QLabel(box());
        chosen->setObjectName(QStringLiteral("chosenRange"));
        chosen->setTextFormat(Qt::PlainText);
        chosen->setAlignment(Qt::AlignCenter);
        boxLayout()->addWidget(chosen);
        _start = calendar(box(), QStringLiteral("rangeStart"), pick + QStringLiteral(" 1"), start);
        _end = calendar(box(), QStringLiteral("rangeEnd"), pick + QStringLiteral(" 2"), *end);
        row->addWidget(_start);
        row->addWidget(_end);
        const auto show = [this, chosen] {
            chosen->setText(ReportPeriod::ofDays(_start->selectedDate(), _end->selectedDate()).label());
        };
        // The range never runs backwards: moving one end past the other takes the other along.
        connect(_start, &QCalendarWidget::selectionChanged, this, [this, show] {
            // With 3 to 8 May chosen, a start of 12 May sets the end to 12 May too. That change
            // runs the end's handler, which finds the dates in order and moves nothing, so the two
            // handlers cannot call each other endlessly.
            if (_end->selectedDate() < _start->selectedDate())
                _end->setSelectedDate(_start->selectedDate());
            show();
        });
        connect(_end, &QCalendarWidget::selectionChanged, this, [this, show] {
            // The mirror case: with 3 to 8 May chosen, an end of 1 May pulls the start back to 1
            // May.
            if (_end->selectedDate() < _start->selectedDate())
                _start->setSelectedDate(_end->selectedDate());
            show();
        });
        // The handlers run only on a change, so the label needs its first text from here.
        show();
    } else {
        setBoxWidth(360);
        _start = calendar(box(), QStringLiteral("dayPicker"), pick, start);
        row->addWidget(_start);
        // A double click or Enter on a day takes it at once.
        connect(_start, &QCalendarWidget::activated, this, &QDialog::accept);
    }
    boxLayout()->addLayout(row);
    QPushButton* cancel = addAction(tr_(QStringLiteral("cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* ok = addAction(tr_(QStringLiteral("ok")), true);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Gives no value when the first calendar has no valid day selected, whichever mode the dialog is
// in.
std::optional<DatePickerDialog::Range> DatePickerDialog::answer() const
{
    const QDate start = _start->selectedDate();
    if (!start.isValid())
        return std::nullopt;
    return Range(start, _end ? _end->selectedDate() : start);
}

QCoro::Task<std::optional<DatePickerDialog::Range>> DatePickerDialog::askRange(QWidget* parent, Range initial)
{
    co_return co_await ModalDialog::ask(new DatePickerDialog(parent, initial.first, initial.second));
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::askDay(QWidget* parent, QDate day)
{
    // The missing end selects day mode, where both halves of the returned range are the same day,
    // so the first one is the answer.
    const auto range = co_await ModalDialog::ask(new DatePickerDialog(parent, day, std::nullopt));
    if (!range)
        co_return std::nullopt;
    co_return range->first;
}
