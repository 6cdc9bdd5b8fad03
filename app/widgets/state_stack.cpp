#include "widgets/state_stack.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

StateStack::StateStack(QWidget* content, QWidget* parent) : QStackedWidget(parent), _content(content)
{
    _spinnerPage = new QWidget(this);
    auto* spinnerBox = new QVBoxLayout(_spinnerPage);
    auto* spinner = new QProgressBar(_spinnerPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinner->setAccessibleName(QStringLiteral("loading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinnerBox->addWidget(spinner, 0, Qt::AlignCenter);

    _emptyText = new QLabel(this);
    _emptyText->setObjectName(QStringLiteral("emptyText"));
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);

    addWidget(_spinnerPage);
    addWidget(_emptyText);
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
        setCurrentWidget(_emptyText);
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
