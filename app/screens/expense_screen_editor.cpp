/*
 * Implements the expense editor's form, its date handling and the write to the database. Opening a
 * stored row fills the fields from its map; a new expense starts from defaults and the moment
 * passed in. A changed date and a save both go through the closed-day query, since the day can be
 * closed between the two. The two coroutines suspend while the dialog may be destroyed, so they
 * hold a guarded pointer and test it before they touch a member again. A successful write requests
 * a sync, closes the dialog if it still exists and then runs the caller's callback.
 */
#include "screens/expense_screen_editor.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/busy_button.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/ui_kit.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// Without a row, a missing key and a null value all come back as empty text, so the constructor
// treats new and stored expenses alike.
QString field(const std::optional<QVariantMap>& row, const char* key)
{
    return row ? row->value(QLatin1String(key)).toString() : QString();
}

// Selects `value` in the combo; a value outside its entries is added as its own entry, so that
// saving without touching the combo writes it back unchanged.
void choose(QComboBox* combo, const QString& value, const QString& label)
{
    // With "Fuel" stored, findData gives -1, the entry is appended after the eight built-in ones
    // and index 8 is selected.
    int at = combo->findData(value);
    if (at < 0) {
        combo->addItem(label, value);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
}

} // namespace

QString ExpenseDate::text() const
{
    // Qt's format stops at milliseconds, so the rest is appended by hand, padded to three digits:
    // 123 ms and 7 microseconds give ".123007". Without the padding it would read back as
    // ".123700".
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds != 0)
        text += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return text;
}

QString ExpenseDate::dayKey() const
{
    return time.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Tries the plain local form first, because QDateTime keeps no more than milliseconds and the last
// three digits would be lost. The pattern checks only the shape; QDate and QTime then check the
// values, so "2025-02-30" matches and still yields none.
std::optional<ExpenseDate> ExpenseDate::read(const QString& text)
{
    static const QRegularExpression local(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,6}))?)?)?$)"));
    const QRegularExpressionMatch match = local.match(text.trimmed());
    if (match.hasMatch()) {
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        // Groups that took no part are empty and convert to 0, so a date alone becomes midnight.
        // Filling on the right keeps the decimal weight: "5" becomes 500000, which is 500 ms,
        // while "123456" splits into 123 ms and 456 microseconds.
        QString fraction = match.captured(7);
        fraction = fraction.leftJustified(6, QLatin1Char('0'));
        const int micros = fraction.toInt();
        const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                          micros / 1000);
        if (!day.isValid() || !clock.isValid())
            return std::nullopt;
        return ExpenseDate{QDateTime(day, clock), micros % 1000};
    }
    // Anything else ISO-8601 understands (a zone suffix): read as a local time.
    const QDateTime other = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    // A zoned time is moved to local time here, so its day key can differ from the day written in
    // the text.
    if (!other.isValid())
        return std::nullopt;
    return ExpenseDate{other.toLocalTime(), 0};
}

const QStringList& ExpenseEditor::categories()
{
    static const QStringList list{
        QStringLiteral("Staff Salary"),          QStringLiteral("Shop Rent"),
        QStringLiteral("Electricity Bill"),      QStringLiteral("Internet Bill"),
        QStringLiteral("Refreshments & Snacks"), QStringLiteral("Transport & Travel"),
        QStringLiteral("Repair & Maintenance"),  QStringLiteral("Other"),
    };
    return list;
}

const QList<QPair<QString, QString>>& ExpenseEditor::paymentMethods()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("bank"), QStringLiteral("Bank / Card")},
        {QStringLiteral("mobile"), QStringLiteral("Mobile Banking")},
    };
    return list;
}

std::optional<double> ExpenseEditor::readAmount(const QString& text)
{
    // The finite test is needed beside the sign test: NaN and positive infinity both pass a check
    // for "<= 0". Zero is refused as well.
    const std::optional<double> amount = Numbers::parse(text);
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
        return std::nullopt;
    return amount;
}

// The title reads `row` in the base class initializer, which runs before the members are set up,
// so the later move into `expense` does not disturb it. The body must read `expense`, since `row`
// has been moved from by then.
ExpenseEditor::ExpenseEditor(QWidget* parent, QString shopIdValue, std::optional<QVariantMap> row,
                             const QDateTime& now, std::function<void()> written)
    : EditorDialog(parent, tr_(row ? QStringLiteral("edit_expense") : QStringLiteral("add_expense")), 420),
      shopId(std::move(shopIdValue)), expense(std::move(row)), _written(std::move(written))
{
    setObjectName(QStringLiteral("expenseEditor"));
    setDismissible(false);

    // The opening moment is the fallback too: it stays when the stored date is missing or cannot
    // be read.
    _date = ExpenseDate{now, 0};
    if (expense) {
        if (const auto stored = ExpenseDate::read(field(expense, "expense_date")))
            _date = *stored;
    }

    auto* dateRow = new QWidget(box());
    auto* dateLayout = new QHBoxLayout(dateRow);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    auto* calendarIcon = new QLabel(dateRow);
    calendarIcon->setPixmap(PosIcons::icon(PosIcons::Glyph::Calendar).pixmap(20, 20));
    _dateLine = dataLabel(QString(), dateRow);
    _dateLine->setObjectName(QStringLiteral("dateLine"));
    _changeDateButton = new QPushButton(QStringLiteral("Change date"), dateRow);
    _changeDateButton->setObjectName(QStringLiteral("changeDate"));
    _changeDateButton->setFlat(true);
    _changeDateButton->setAutoDefault(false);
    // The task is started and left to run; the _pickingDate flag keeps a second press from opening
    // another picker.
    connect(_changeDateButton, &QPushButton::clicked, this,
            [this] { runDetached(_changeDate(), "EXPENSE DATE ERROR:"); });
    dateLayout->addWidget(calendarIcon);
    dateLayout->addWidget(_dateLine, 1);
    dateLayout->addWidget(_changeDateButton);
    formLayout()->addWidget(dateRow);
    _showDate();

    _category = new QComboBox(box());
    _category->setObjectName(QStringLiteral("category"));
    for (const QString& category : categories())
        _category->addItem(category, category);
    // An empty category, as with a new expense, selects the first entry of the list; an unlisted
    // one is kept through choose().
    const QString storedCategory = field(expense, "category");
    const QString category = storedCategory.isEmpty() ? categories().first() : storedCategory;
    choose(_category, category, category);
    addRow(tr_(QStringLiteral("expense_category")), _category);

    _title = addField(QStringLiteral("title"), tr_(QStringLiteral("expense_title")), field(expense, "title"));
    // A null amount leaves the field empty rather than showing 0, so the user has to enter one
    // before validation passes.
    const QVariant storedAmount = expense ? expense->value(QStringLiteral("amount")) : QVariant();
    _amount = addField(QStringLiteral("amount"),
                       tr_(QStringLiteral("expense_amount")) + QStringLiteral(" (") +
                           SettingsService::currency() + QStringLiteral(")"),
                       storedAmount.isNull() ? QString() : Numbers::plain(storedAmount.toDouble()));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    _payment = new QComboBox(box());
    _payment->setObjectName(QStringLiteral("paymentMethod"));
    for (const auto& [value, label] : paymentMethods())
        _payment->addItem(label, value);
    const QString storedMethod = field(expense, "payment_method");
    const QString method = storedMethod.isEmpty() ? QStringLiteral("cash") : storedMethod;
    choose(_payment, method, method);
    addRow(QStringLiteral("Payment method"), _payment);

    _note = new QPlainTextEdit(field(expense, "note"), box());
    _note->setObjectName(QStringLiteral("note"));
    _note->setTabChangesFocus(true);
    // Two lines of text plus a fixed allowance of 16 pixels around them.
    _note->setFixedHeight(_note->fontMetrics().lineSpacing() * 2 + 16);
    addRow(tr_(QStringLiteral("expense_note")), _note);

    BusyButton* save = addSaveButtons(tr_(QStringLiteral("save")), tr_(QStringLiteral("cancel")));
    save->setIcon(PosIcons::icon(PosIcons::Glyph::Save));
    connect(save, &BusyButton::triggered, this, [this] { runDetached(_save(), "EXPENSE SAVE ERROR:"); });
    _title->setFocus();
}

// The arguments are taken by value, so the coroutine's frame owns them and they do not depend on
// the caller's variables.
QCoro::Task<std::optional<bool>> ExpenseEditor::ask(QWidget* parent, QString shopId,
                                                    std::optional<QVariantMap> expense, QDateTime now,
                                                    std::function<void()> written)
{
    co_return co_await ModalDialog::ask(
        new ExpenseEditor(parent, std::move(shopId), std::move(expense), now, std::move(written)));
}

void ExpenseEditor::_showDate()
{
    _dateLine->setText(_date.time.date().toString(QStringLiteral("dd/MM/yyyy")));
}

void ExpenseEditor::_showDayClosed()
{
    // On the editor itself: it covers the screen while it is open.
    showSnackBar(this, tr_(QStringLiteral("day_is_closed_notice")), FeedbackKind::Error);
}

bool ExpenseEditor::_validate()
{
    // Old messages go first, then both fields are tested without an early return, so that one
    // press shows every problem. The closed day is not tested here, because that needs a database
    // query; _save() does it.
    clearFieldErrors();
    bool ok = true;
    if (_title->text().trimmed().isEmpty()) {
        setFieldError(_title, QStringLiteral("Enter an expense description"));
        ok = false;
    }
    if (!readAmount(_amount->text())) {
        setFieldError(_amount, QStringLiteral("Enter a valid amount"));
        ok = false;
    }
    return ok;
}

QCoro::Task<> ExpenseEditor::_changeDate()
{
    // The flag is set before the first suspension and must be cleared on every way out on which
    // the editor still exists; otherwise the button would stay without effect.
    if (_pickingDate)
        co_return;
    QPointer self(this);
    _pickingDate = true;
    auto picker = DatePickerDialog::askDay(this, _date.time.date());
    const std::optional<QDate> chosen = co_await std::move(picker);
    if (!self)
        co_return;
    if (!chosen) {
        _pickingDate = false;
        co_return;
    }
    const QString day = chosen->toString(QStringLiteral("yyyy-MM-dd"));
    bool closed = false;
    try {
        closed = co_await DatabaseHelper::instance().isDayClosed(shopId, day);
    } catch (const std::exception& e) {
        // The date stays as it was.
        qDebug().noquote() << "EXPENSE DATE ERROR:" << e.what();
        if (self)
            _pickingDate = false;
        co_return;
    }
    if (!self)
        co_return;
    _pickingDate = false;
    if (closed) {
        _showDayClosed();
        co_return;
    }
    // Its first moment: where the clocks skip midnight, 00:00 of that day does not exist.
    _date = ExpenseDate{chosen->startOfDay(), 0};
    _showDate();
}

QCoro::Task<> ExpenseEditor::_save()
{
    // Once _saved is set, a further trigger writes nothing, so a new expense is not inserted
    // twice.
    if (_saved || !_validate())
        co_return;
    QPointer self(this);
    BusyButton* button = saveButton();
    button->setBusy(true);
    // Everything the write needs is taken now: the dialog may be gone when it completes.
    const ExpenseDate date = _date;
    // Reading the optional directly is allowed because _validate() accepted this same text and
    // nothing has suspended since.
    const double amount = *readAmount(_amount->text());
    const QString title = _title->text().trimmed();
    const QString category = _category->currentData().toString();
    const QString method = _payment->currentData().toString();
    const QString noteText = _note->toPlainText().trimmed();
    // A blank note is passed as no value, not as empty text.
    const std::optional<QString> note = noteText.isEmpty() ? std::nullopt : std::optional<QString>(noteText);
    const std::optional<QVariantMap> row = expense;
    const QString shop = shopId;
    const std::function<void()> written = _written;
    DatabaseHelper& store = DatabaseHelper::instance();
    try {
        const QString day = date.dayKey();
        // Asked again even if _changeDate() did so: the date may never have been changed, or the
        // day may have been closed while the editor was open.
        const bool closed = co_await store.isDayClosed(shop, day);
        if (closed) {
            if (self) {
                button->setBusy(false);
                _showDayClosed();
            }
            co_return;
        }
        const QString dateText = date.text();
        // An update is addressed by the row's id and passes neither shop nor user; an insert
        // passes both, with the user signed in at that moment.
        if (row) {
            const qint64 id = row->value(QStringLiteral("id")).toLongLong();
            co_await store.updateExpense(id, title, category, amount, dateText, note, method);
        } else {
            const QString username = SessionService::currentUsername;
            co_await store.insertExpense(shop, title, category, amount, dateText, note, method, username);
        }
    } catch (const std::exception& e) {
        // No message: the editor stays open as it was, nothing is synced or reloaded.
        qDebug().noquote() << "EXPENSE SAVE ERROR:" << e.what();
        if (self)
            button->setBusy(false);
        co_return;
    }
    // Reached only after a completed write, and not tied to `self`: the row is stored even if the
    // dialog has gone, so it still has to be synced.
    SyncService::instance().syncSoon();
    if (self) {
        // Must come before accept(), because answer() reads this flag and would otherwise report
        // no result.
        _saved = true;
        accept();
    }
    // Runs the local copy, as the member may have been destroyed with the dialog.
    if (written)
        written();
}
