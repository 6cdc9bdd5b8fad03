/*
 * Collects a category's name and tax percent in a modal dialog and writes them to the database, as
 * an update when an existing row was passed in and as an insert otherwise. Enter in the tax field
 * and the save button both go through _startSave, which runs the _doSave coroutine detached.
 * Saving closes the dialog once the write has succeeded; a failed write leaves it open with the
 * typed text and an error notice, ready for another try.
 */
#include "screens/category_management_editor.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/notice.h"

#include <QLineEdit>
#include <QPointer>

CategoryEditorDialog::CategoryEditorDialog(QWidget* parent, QString shopIdValue,
                                           std::optional<QVariantMap> existingRow)
    : EditorDialog(parent,
                   tr_(existingRow ? QStringLiteral("edit_category") : QStringLiteral("add_new_category"))),
      shopId(std::move(shopIdValue)), existing(std::move(existingRow))
{
    setObjectName(QStringLiteral("categoryEditor"));
    _name = addField(QStringLiteral("categoryNameField"), tr_(QStringLiteral("category_name")),
                     existing ? existing->value(QStringLiteral("name")).toString() : QString());
    // A missing or null tax converts to 0, so such a row opens with a zero tax.
    const QString tax = existing ? Numbers::plain(existing->value(QStringLiteral("tax_percent")).toDouble())
                                 : QStringLiteral("0");
    _tax = addField(QStringLiteral("taxField"), tr_(QStringLiteral("tax_percent")), tax);
    _tax->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(_name, &QLineEdit::returnPressed, this, [this] { _tax->setFocus(); });
    connect(_tax, &QLineEdit::returnPressed, this, [this] { _startSave(); });
    addSaveButtons(tr_(QStringLiteral("save")), tr_(QStringLiteral("cancel")));
    connect(saveButton(), &BusyButton::triggered, this, [this] { _startSave(); });
}

QCoro::Task<std::optional<bool>> CategoryEditorDialog::ask(QWidget* parent, QString shopId,
                                                           std::optional<QVariantMap> existing)
{
    co_return co_await ModalDialog::ask(new CategoryEditorDialog(parent, shopId, existing));
}

void CategoryEditorDialog::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    _name->setFocus();
}

void CategoryEditorDialog::_startSave()
{
    runDetached(_doSave(), "CATEGORY SAVE ERROR:");
}

QCoro::Task<> CategoryEditorDialog::_doSave()
{
    // The dialog can be destroyed while the write is awaited, so members are touched afterwards
    // only if this pointer is still set.
    QPointer self(this);
    // One save at a time: a second press while one writes is ignored.
    if (_saving)
        co_return;
    const QString name = _name->text().trimmed();
    if (name.isEmpty())
        co_return;
    // Not bounded: a negative percent or one above 100 is kept as typed.
    const double taxPercent = Numbers::parse(_tax->text()).value_or(0.0);
    // Raised only after the name check, so a blank name leaves the dialog usable. Nothing suspends
    // between the test of the flag and this line, so two presses cannot both get through.
    _saving = true;
    saveButton()->setBusy(true);
    try {
        auto& store = DatabaseHelper::instance();
        if (existing) {
            const qint64 id = existing->value(QStringLiteral("id")).toLongLong();
            co_await store.updateCategory(id, name, taxPercent);
        } else {
            co_await store.insertCategory(shopId, name, taxPercent);
        }
    } catch (const std::exception& failure) {
        if (!self)
            co_return;
        _saving = false;
        saveButton()->setBusy(false);
        notice()->showMessage(errorText(failure), FeedbackKind::Error);
        co_return;
    }
    // The flag stays raised after a success, so no second write can start while the dialog closes.
    if (self)
        accept();
}
