/*
 * Provides the frame of an edit form: labelled rows, an error line and an optional hint for each,
 * a notice below them, and cancel and save buttons. addRow() registers a control's error label in
 * a map, and the later error and hint calls look the control up by pointer, so a control must be
 * added before they have an effect. addSaveButtons() appends to the box layout, under whatever was
 * added before.
 */
#include "widgets/editor_dialog.h"

#include "widgets/busy_button.h"
#include "widgets/notice.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EditorDialog::EditorDialog(QWidget* parent, const QString& title, int width) : ModalDialog(parent)
{
    setTitle(title);
    setBoxWidth(width);
    _form = new QVBoxLayout;
    _form->setSpacing(4);
    boxLayout()->addLayout(_form);
    _notice = new Notice(box());
    boxLayout()->addWidget(_notice);
}

QLineEdit* EditorDialog::addField(const QString& objectName, const QString& label, const QString& text)
{
    auto* field = new QLineEdit(text, box());
    field->setObjectName(objectName);
    field->setMinimumHeight(36);
    addRow(label, field);
    // The first field added here becomes the focus proxy, so focus given to the dialog lands on
    // it. Controls passed straight to addRow() do not take this role.
    if (!focusProxy())
        setFocusProxy(field);
    return field;
}

void EditorDialog::addRow(const QString& label, QWidget* control)
{
    auto* caption = new QLabel(label, box());
    caption->setTextFormat(Qt::PlainText);
    caption->setBuddy(control);
    control->setAccessibleName(label);
    auto* error = new QLabel(box());
    // The name is derived once, so the control needs its object name before it is added: "price"
    // gives "priceError".
    error->setObjectName(control->objectName() + QStringLiteral("Error"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::error)));
    error->setVisible(false);
    _errors.insert(control, error);
    _form->addWidget(caption);
    _form->addWidget(control);
    _form->addWidget(error);
    _form->addSpacing(4);
}

void EditorDialog::setFieldError(QWidget* field, const std::optional<QString>& message)
{
    QLabel* error = _errors.value(field);
    if (!error)
        return;
    // A missing message and an empty one both clear and hide the line.
    const bool failed = message && !message->isEmpty();
    error->setText(failed ? *message : QString());
    error->setAccessibleName(error->text());
    error->setVisible(failed);
}

void EditorDialog::clearFieldErrors()
{
    for (QLabel* error : std::as_const(_errors)) {
        error->clear();
        error->setVisible(false);
    }
}

void EditorDialog::setFieldHint(QWidget* field, const std::optional<QString>& hint)
{
    QLabel* label = _hints.value(field);
    const bool shown = hint && !hint->isEmpty();
    if (!label) {
        // No label is created until there is text to show, and none for a control that was never
        // added as a row.
        if (!shown || !_errors.contains(field))
            return;
        label = new QLabel(box());
        label->setObjectName(field->objectName() + QStringLiteral("Hint"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
        // This places the hint between the control and its error: with the control at index 1 and
        // the error at 2, the hint takes 2 and the error moves to 3.
        _form->insertWidget(_form->indexOf(field) + 1, label);
        _hints.insert(field, label);
    }
    label->setText(shown ? *hint : QString());
    label->setAccessibleName(label->text());
    label->setVisible(shown);
}

BusyButton* EditorDialog::addSaveButtons(const QString& saveText, const QString& cancelText)
{
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = new QPushButton(cancelText, box());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text field
    // could then press one. Both buttons opt out.
    cancel->setAutoDefault(false);
    cancel->setMinimumHeight(36);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _saveButton = new BusyButton(saveText, box());
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    _saveButton->setAutoDefault(false);
    _saveButton->setMinimumHeight(36);
    _saveButton->setProperty("role", QStringLiteral("primary"));
    actions->addWidget(cancel);
    actions->addWidget(_saveButton);
    boxLayout()->addLayout(actions);
    return _saveButton;
}
