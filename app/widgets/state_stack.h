#pragma once

#include <QStackedWidget>

class QLabel;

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

private:
    State _state = State::Loading;
    QWidget* _spinnerPage;
    QLabel* _emptyText;
    QWidget* _content;
};
