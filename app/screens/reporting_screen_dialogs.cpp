/*
 * Builds the password dialog that stands before the day close: a warning, the name of the
 * signed-in user and one password field. The static ask opens it and yields true once the dialog
 * has been accepted. _confirm runs for the button and for Enter alike: it has the store check the
 * password, then either accepts or leaves the dialog open with a message.
 */
#include "screens/reporting_screen_dialogs.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "widgets/busy_button.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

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
    auto* who = new QLabel(tr_(QStringLiteral("confirm_with_password")) + QStringLiteral(" (") + _username +
                               QStringLiteral("):"),
                           box());
    who->setObjectName(QStringLiteral("confirmWho"));
    // Plain text, so that a username holding characters such as < or & is shown as it is and not
    // read as markup.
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
    // Enter emits the button's own signal, so both ways in end in _confirm. The signal goes out
    // even while the button is busy, which is why _confirm tests for that itself.
    connect(_password, &QLineEdit::returnPressed, confirm, &BusyButton::triggered);
}

QCoro::Task<std::optional<bool>> DayCloseDialog::ask(QWidget* parent, QString shopId, QString username)
{
    co_return co_await ModalDialog::ask(new DayCloseDialog(parent, std::move(shopId), std::move(username)));
}

QCoro::Task<> DayCloseDialog::_confirm()
{
    // The dialog may be destroyed while the store is being asked. The pointer is null from then
    // on, so it is tested before a member is touched after the await.
    QPointer self(this);
    if (saveButton()->isBusy())
        co_return;
    saveButton()->setBusy(true);
    bool matches = false;
    try {
        // The password exactly as typed: blanks around it are part of it.
        matches = co_await DatabaseHelper::instance().verifyPassword(_shopId, _username, _password->text());
    } catch (...) {
        // The button is freed on a failure too, or the busy test above would refuse every later
        // try. The exception then travels on to runDetached.
        if (self)
            saveButton()->setBusy(false);
        throw;
    }
    if (!self)
        co_return;
    saveButton()->setBusy(false);
    if (matches) {
        accept();
        co_return;
    }
    showSnackBar(this, tr_(QStringLiteral("wrong_password")), FeedbackKind::Error);
}
