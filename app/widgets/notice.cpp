/*
 * Shows a word-wrapped label coloured by message kind, and hides it whenever the text is empty, so
 * it takes no layout space.
 */
#include "widgets/notice.h"

#include "widgets/theme.h"

Notice::Notice(QWidget* parent, FeedbackKind kind) : QLabel(parent), _kind(kind)
{
    setObjectName(QStringLiteral("notice"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setVisible(false);
}

void Notice::showMessage(const QString& text, FeedbackKind kind)
{
    if (text.isEmpty()) {
        clear();
        return;
    }
    // Other kinds use the palette's text colour.
    const QColor colour = kind == FeedbackKind::Success ? Theme::success
                          : kind == FeedbackKind::Error ? Theme::error
                                                        : palette().color(QPalette::WindowText);
    setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(colour)));
    setText(text);
    // Mirrors the text for assistive tools; clear() resets it too.
    setAccessibleName(text);
    setVisible(true);
}

void Notice::set(const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        showMessage(*text);
    else
        clear();
}

void Notice::clear()
{
    setText(QString());
    setAccessibleName(QString());
    setVisible(false);
}
