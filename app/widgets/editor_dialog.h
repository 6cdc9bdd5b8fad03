#pragma once

#include "widgets/modal_dialog.h"

#include <QHash>
#include <optional>

class BusyButton;
class Notice;
class QFormLayout;
class QLabel;
class QLineEdit;

// The frame of every editor: a title, rows of labelled fields each with its own error line, an
// inline notice, and Cancel / Save at the bottom. Save is a busy button: while the save runs a
// second press is ignored.
class EditorDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit EditorDialog(QWidget* parent, const QString& title, int width = 440);

    // A text field under its label (the label is the field's buddy and accessible name).
    QLineEdit* addField(const QString& objectName, const QString& label, const QString& text = QString());
    // Any other control under its label.
    void addRow(const QString& label, QWidget* control);
    // Shows the message under the field's row, or hides it for no value.
    void setFieldError(QWidget* field, const std::optional<QString>& message);
    void clearFieldErrors();
    // A muted helper line under the field (above its error), or none.
    void setFieldHint(QWidget* field, const std::optional<QString>& hint);
    Notice* notice() const { return _notice; }

    // Cancel and Save under the form; Save's `triggered` runs the save, never twice at once.
    BusyButton* addSaveButtons(const QString& saveText, const QString& cancelText);
    BusyButton* saveButton() const { return _saveButton; }
    // The column the rows go into, for screens that lay out more than fields.
    QVBoxLayout* formLayout() const { return _form; }

private:
    QVBoxLayout* _form;
    Notice* _notice;
    BusyButton* _saveButton = nullptr;
    QHash<QWidget*, QLabel*> _errors;
    QHash<QWidget*, QLabel*> _hints;
};
