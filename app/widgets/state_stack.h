#pragma once

#include <QIcon>
#include <QStackedWidget>

#include <functional>

class QLabel;
class QPushButton;

// The three faces of a view that loads: a spinner while loading, a centred text when there is
// nothing to show, and the content otherwise.
class StateStack : public QStackedWidget
{
    Q_OBJECT
public:
    enum class State { Loading, Empty, Content };

    explicit StateStack(QWidget* content, QWidget* parent = nullptr);

    void setState(State state);
    State state() const { return _state; }
    void setEmptyText(const QString& text);
    QLabel* emptyLabel() const { return _emptyText; }
    // An icon above the empty text.
    void setEmptyIcon(const QIcon& icon);
    // A text button under the empty text (an empty text hides it); set the action once.
    QPushButton* setEmptyAction(const QString& text, std::function<void()> onClick = {});

private:
    State _state = State::Loading;
    QWidget* _spinnerPage;
    QWidget* _emptyPage;
    QLabel* _emptyIcon;
    QLabel* _emptyText;
    QPushButton* _emptyAction;
    QWidget* _content;
};
