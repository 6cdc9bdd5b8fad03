/*
 * Lets the user choose a day or a range of days, and asks for the password before a day is closed.
 * Both dialogs have private constructors and are reached through static coroutines, which hand a
 * new dialog to ModalDialog::ask and wait for its answer. The date dialog reads its answer from
 * the calendars, so the two ends of a range are put back in order whenever one of them changes.
 * The password dialog calls accept() in _confirm, after an awaited check against the store, and
 * has to allow for being destroyed while that check runs.
 */
#include "screens/reporting_screen_dialogs.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/report_period.h"
#include "widgets/busy_button.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCalendarWidget* calendar(QWidget* parent, const QString& name, const QString& label, QDate selected)
{
    auto* widget = new QCalendarWidget(parent);
    widget->setObjectName(name);
    widget->setAccessibleName(label);
    // The range goes in before the selection, because the widget holds a selected date within its
    // range: 31 December 2019 would come out as 1 January 2020.
    widget->setDateRange(ReportDateDialog::firstDate, ReportDateDialog::lastDate);
    widget->setGridVisible(false);
    widget->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    widget->setSelectedDate(selected);
    return widget;
}

} // namespace

ReportDateDialog::ReportDateDialog(QWidget* parent, QDate first, std::optional<QDate> last)
    : ModalDialog(parent)
{
    setTitle(tr_(QStringLiteral("select_date")));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // A given last day makes this the range picker with two calendars. Without it _last stays
    // null, which answer() reads as the one-day form.
    if (last) {
        setBoxWidth(640);
        // The range being chosen, as the period label reads it.
        auto* chosen = new QLabel(box());
        chosen->setObjectName(QStringLiteral("chosenRange"));
        chosen->setTextFormat(Qt::PlainText);
        chosen->setAlignment(Qt::AlignCenter);
        boxLayout()->addWidget(chosen);
        const QString pick = tr_(QStringLiteral("select_date"));
        _first = calendar(box(), QStringLiteral("rangeStart"), pick + QStringLiteral(" 1"), first);
        _last = calendar(box(), QStringLiteral("rangeEnd"), pick + QStringLiteral(" 2"), *last);
        row->addWidget(_first);
        row->addWidget(_last);
        const auto show = [this, chosen] {
            chosen->setText(ReportPeriod::ofDays(_first->selectedDate(), _last->selectedDate()).label());
        };
        // The range never runs backwards: moving one end past the other takes the other along.
        connect(_first, &QCalendarWidget::selectionChanged, this, [this, show] {
            // With 5 to 8 March chosen, moving the start to 10 March sets the end to 10 March as
            // well. That nested change runs the other handler, which finds equal dates and moves
            // nothing, so the two handlers cannot loop.
            if (_last->selectedDate() < _first->selectedDate())
                _last->setSelectedDate(_first->selectedDate());
            show();
        });
        connect(_last, &QCalendarWidget::selectionChanged, this, [this, show] {
            if (_last->selectedDate() < _first->selectedDate())
                _first->setSelectedDate(_last->selectedDate());
            show();
        });
        // The calendars got their dates before the signals were connected, so the label needs this
        // first fill by hand.
        show();
    } else {
        setBoxWidth(360);
        _first = calendar(box(), QStringLiteral("dayPicker"), tr_(QStringLiteral("select_date")), first);
        row->addWidget(_first);
    }
    boxLayout()->addLayout(row);
    QPushButton* cancel = addAction(tr_(QStringLiteral("cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* ok = addAction(tr_(QStringLiteral("ok")), true);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

std::optional<QPair<QDate, QDate>> ReportDateDialog::answer() const
{
    // The one-day form gives the same day twice, which lets askDay take the first of the pair.
    const QDate first = _first->selectedDate();
    return QPair<QDate, QDate>(first, _last ? _last->selectedDate() : first);
}

QCoro::Task<std::optional<QPair<QDate, QDate>>> ReportDateDialog::askRange(QWidget* parent, QDate first,
                                                                           QDate last)
{
    co_return co_await ModalDialog::ask(new ReportDateDialog(parent, first, last));
}

QCoro::Task<std::optional<QDate>> ReportDateDialog::askDay(QWidget* parent, QDate day)
{
    const auto range = co_await ModalDialog::ask(new ReportDateDialog(parent, day, std::nullopt));
    // An empty result means no day was chosen; it is passed on so that the caller can leave its
    // own date alone.
    if (!range)
        co_return std::nullopt;
    co_return range->first;
}

DayCloseDialog::DayCloseDialog(QWidget* parent, QString shopId, QString username)
    : EditorDialog(parent, tr_(QStringLiteral("day_closure_confirm"))), _shopId(std::move(shopId)),
      _username(std::move(username))
{
    auto* warning =
        new QLabel(QStringLiteral("Warning: after the final report is printed this day will be closed. "
                                  "No new sales, purchases, refunds or expenses can be recorded for "
                                  "this day afterwards."),
                   box());
    warning->setObjectName(QStringLiteral("closeWarning"));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    QColor fill = Theme::amber;
    fill.setAlphaF(0.16f);
    warning->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border: 1px solid %5; "
                                          "border-radius: 8px; padding: 10px; }")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alphaF())
                               .arg(Theme::css(Theme::amber)));
    formLayout()->addWidget(warning);
    formLayout()->addSpacing(8);
    // The name comes from the member, since the username parameter was already moved from in the
    // initialiser list.
    auto* who = new QLabel(tr_(QStringLiteral("confirm_with_password")) + QStringLiteral(" (") + _username +
                               QStringLiteral("):"),
                           box());
    who->setObjectName(QStringLiteral("confirmWho"));
    who->setTextFormat(Qt::PlainText);
    formLayout()->addWidget(who);
    _password = addField(QStringLiteral("closePassword"), tr_(QStringLiteral("password")));
    _password->setEchoMode(QLineEdit::Password);
    _password->addAction(PosIcons::icon(PosIcons::Glyph::Key), QLineEdit::LeadingPosition);
    setFocusProxy(_password);
    BusyButton* confirm = addSaveButtons(tr_(QStringLiteral("confirm")), tr_(QStringLiteral("cancel")));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    connect(confirm, &BusyButton::triggered, this,
            [this] { runDetached(_confirm(), "DAY CLOSE PASSWORD ERROR:"); });
    // Return in the field fires the button's own signal, so both ways lead to _confirm and meet
    // the same busy check.
    connect(_password, &QLineEdit::returnPressed, confirm, &BusyButton::triggered);
}

QCoro::Task<std::optional<bool>> DayCloseDialog::ask(QWidget* parent, QString shopId, QString username)
{
    co_return co_await ModalDialog::ask(new DayCloseDialog(parent, std::move(shopId), std::move(username)));
}

QCoro::Task<> DayCloseDialog::_confirm()
{
    QPointer self(this);
    // The busy flag is set before the first suspension, so a second click or Return during the
    // check ends here and the password is not checked twice at once.
    if (saveButton()->isBusy())
        co_return;
    saveButton()->setBusy(true);
    bool matches = false;
    try {
        // The password exactly as typed: blanks around it are part of it.
        matches = co_await DatabaseHelper::instance().verifyPassword(_shopId, _username, _password->text());
    } catch (...) {
        // The button is freed before the error goes on to the runDetached call, so the user can
        // try again in the same dialog.
        if (self)
            saveButton()->setBusy(false);
        throw;
    }
    if (!self)
        co_return;
    saveButton()->setBusy(false);
    if (matches) {
        // Accepting is what carries the yes: answer() returns true without looking at anything, so
        // this call must stay behind a matching password.
        accept();
        co_return;
    }
    showSnackBar(this, tr_(QStringLiteral("wrong_password")), FeedbackKind::Error);
}
