/*
 * Builds a spinner page and an empty page around a given content widget and shows one of the three
 * at a time. All pages exist from construction, so setState merely switches between them, and the
 * empty page's text, icon and button can be prepared before it is first shown.
 */
#include "widgets/state_stack.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

StateStack::StateStack(QWidget* content, QWidget* parent) : QStackedWidget(parent), _content(content)
{
    _spinnerPage = new QWidget(this);
    auto* spinnerBox = new QVBoxLayout(_spinnerPage);
    auto* spinner = new QProgressBar(_spinnerPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinner->setAccessibleName(QStringLiteral("loading"));
    // A range of 0 to 0 makes the bar run as a busy indicator without a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinnerBox->addWidget(spinner, 0, Qt::AlignCenter);

    _emptyPage = new QWidget(this);
    auto* emptyBox = new QVBoxLayout(_emptyPage);
    // This stretch and the one at the end share the free height, which centres the group
    // vertically.
    emptyBox->addStretch(1);
    _emptyIcon = new QLabel(_emptyPage);
    _emptyIcon->setAlignment(Qt::AlignCenter);
    _emptyIcon->hide();
    emptyBox->addWidget(_emptyIcon);
    _emptyText = new QLabel(_emptyPage);
    _emptyText->setObjectName(QStringLiteral("emptyText"));
    // Shows the text literally, so characters such as "<" are not taken for markup.
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    emptyBox->addWidget(_emptyText);
    _emptyAction = new QPushButton(_emptyPage);
    _emptyAction->setObjectName(QStringLiteral("emptyAction"));
    _emptyAction->setFlat(true);
    // Inside a dialog, Enter must not press this button just because it is there.
    _emptyAction->setAutoDefault(false);
    _emptyAction->hide();
    emptyBox->addWidget(_emptyAction, 0, Qt::AlignCenter);
    emptyBox->addStretch(1);

    addWidget(_spinnerPage);
    addWidget(_emptyPage);
    // The stack becomes the content's parent here and deletes it along with itself.
    addWidget(_content);
    setCurrentWidget(_spinnerPage);
}

void StateStack::setState(State state)
{
    _state = state;
    switch (state) {
    case State::Loading:
        setCurrentWidget(_spinnerPage);
        break;
    case State::Empty:
        setCurrentWidget(_emptyPage);
        break;
    case State::Content:
        setCurrentWidget(_content);
        break;
    }
}

void StateStack::setEmptyText(const QString& text)
{
    _emptyText->setText(text);
    _emptyText->setAccessibleName(text);
}

void StateStack::setEmptyIcon(const QIcon& icon)
{
    _emptyIcon->setPixmap(icon.pixmap(48, 48));
    _emptyIcon->setVisible(!icon.isNull());
}

QPushButton* StateStack::setEmptyAction(const QString& text, std::function<void()> onClick)
{
    _emptyAction->setText(text);
    _emptyAction->setAccessibleName(text);
    _emptyAction->setVisible(!text.isEmpty());
    // Connections add up: passing a handler in two calls would run both on a click. To change only
    // the caption, leave the handler out; the earlier one stays connected.
    if (onClick)
        connect(_emptyAction, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    return _emptyAction;
}
