#pragma once

#include "widgets/feedback.h"

#include <QLabel>
#include <optional>

// An inline message inside a dialog or a form: red for errors, green for success, hidden when empty.
class Notice : public QLabel
{
    Q_OBJECT
public:
    explicit Notice(QWidget* parent = nullptr, FeedbackKind kind = FeedbackKind::Error);

    void showMessage(const QString& text, FeedbackKind kind);
    void showMessage(const QString& text) { showMessage(text, _kind); }
    // Shows the text, or hides the notice for no value or an empty text.
    void set(const std::optional<QString>& text);
    void clear();

private:
    FeedbackKind _kind;
};
