#pragma once

#include <QObject>

#include <functional>
#include <utility>

class NotifierBase : public QObject
{
    Q_OBJECT
signals:
    void changed();
};

// A value that tells its listeners when it really changes. A listener is tied to a context object
// and ends with it; listeners run at once, on the caller's thread.
template <typename T>
class Notifier : public NotifierBase
{
public:
    explicit Notifier(T initial) : _value(std::move(initial)) {}

    const T& value() const { return _value; }

    void setValue(T value)
    {
        if (value == _value)
            return;
        _value = std::move(value);
        emit changed();
    }

    QMetaObject::Connection listen(QObject* context, std::function<void(const T&)> listener)
    {
        return connect(this, &NotifierBase::changed, context, [this, listener = std::move(listener)] { listener(_value); });
    }

private:
    T _value;
};
