/*
 * Offers two modal pickers, one for a single day and one for a period. Both limit their widgets to
 * the given bounds, share the same cancel and OK buttons, and are run by a static ask() that
 * passes a new dialog to ModalDialog::ask(). The result is read from the widgets in answer(), so
 * no separate copy of the choice is kept.
 */
#include "widgets/date_picker_dialog.h"

#include "services/app_translations.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The buttons are wired to reject() and accept() alone, which lets both dialogs share them;
// reading the chosen dates is left to each dialog's answer().
void addButtons(ModalDialog* dialog)
{
    QPushButton* cancel = dialog->addAction(tr_(QStringLiteral("cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPushButton* ok = dialog->addAction(tr_(QStringLiteral("ok")), true);
    ok->setObjectName(QStringLiteral("okButton"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

QDateEdit* dateField(QWidget* parent, const QDate& date, const QDate& first, const QDate& last,
                     const char* name)
{
    auto* field = new QDateEdit(date, parent);
    field->setObjectName(QLatin1String(name));
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("d/M/yyyy"));
    // A starting date outside the bounds is moved to the nearest one: with first = 1 May, an
    // initial 20 April shows as 1 May.
    field->setDateRange(first, last);
    field->setMinimumHeight(36);
    return field;
}

} // namespace

DatePickerDialog::DatePickerDialog(QWidget* parent, const QDate& initial, const QDate& first,
                                   const QDate& last)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("datePickerDialog"));
    setBoxWidth(360);
    _calendar = new QCalendarWidget(box());
    _calendar->setObjectName(QStringLiteral("calendar"));
    _calendar->setAccessibleName(QStringLiteral("Date"));
    _calendar->setDateRange(first, last);
    // The range is already set, so an initial day outside it is clamped to the nearest bound here.
    _calendar->setSelectedDate(initial);
    _calendar->setGridVisible(false);
    boxLayout()->addWidget(_calendar);
    addButtons(this);
    // Double-clicking a day or pressing Enter on it accepts at once; merely selecting a day leaves
    // the dialog open for OK.
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::ask(QWidget* parent, QDate initial, QDate first,
                                                        QDate last)
{
    co_return co_await ModalDialog::ask(new DatePickerDialog(parent, initial, first, last));
}

std::optional<QDate> DatePickerDialog::answer() const
{
    const QDate chosen = _calendar->selectedDate();
    return chosen.isValid() ? std::optional<QDate>(chosen) : std::nullopt;
}

DateRangeDialog::DateRangeDialog(QWidget* parent, const Range& initial, const QDate& first, const QDate& last)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("dateRangeDialog"));
    setBoxWidth(360);
    // Both fields get the same outer bounds and are not tied to each other, so the user can pick a
    // start later than the end; answer() deals with that.
    _start = dateField(box(), initial.first, first, last, "startDate");
    _end = dateField(box(), initial.second, first, last, "endDate");
    _start->setAccessibleName(QStringLiteral("From"));
    _end->setAccessibleName(QStringLiteral("To"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("From"), _start);
    form->addRow(QStringLiteral("To"), _end);
    boxLayout()->addLayout(form);
    addButtons(this);
}

QCoro::Task<std::optional<DateRangeDialog::Range>> DateRangeDialog::ask(QWidget* parent, Range initial,
                                                                        QDate first, QDate last)
{
    co_return co_await ModalDialog::ask(new DateRangeDialog(parent, initial, first, last));
}

std::optional<DateRangeDialog::Range> DateRangeDialog::answer() const
{
    const QDate start = _start->date();
    const QDate end = _end->date();
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    // The earlier date goes first: a start of 10 May and an end of 3 May give 3 May to 10 May.
    // Equal dates give a one-day period.
    return start <= end ? Range{start, end} : Range{end, start};
}
