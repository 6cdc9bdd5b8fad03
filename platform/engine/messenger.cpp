/*
 * Routes calls by channel name through one handler table: setHandler fills it and invoke looks the
 * channel up on each call, so registration must come first.
 */
#include "messenger.h"

namespace tavlo::platform {

ChannelError::ChannelError(QString channel_, QString method_, const QString& message)
    : std::runtime_error(message.toStdString()), channel(std::move(channel_)), method(std::move(method_))
{
}

Messenger& Messenger::instance()
{
    static Messenger messenger;
    return messenger;
}

void Messenger::setHandler(const QString& channel, ChannelHandler handler)
{
    // An empty handler clears the channel, so the table never holds one that cannot be called.
    if (handler)
        _handlers.insert(channel, std::move(handler));
    else
        _handlers.remove(channel);
}

void Messenger::removeHandler(const QString& channel)
{
    _handlers.remove(channel);
}

bool Messenger::hasHandler(const QString& channel) const
{
    return _handlers.contains(channel);
}

QCoro::Task<QVariant> Messenger::invoke(QString channel, QString method, QVariantMap args)
{
    // Inside a coroutine, the throw below is stored in the task and surfaces when the caller
    // awaits it.
    const auto it = _handlers.constFind(channel);
    if (it == _handlers.constEnd())
        throw ChannelError(channel, method, QStringLiteral("No plug-in answers the channel %1").arg(channel));
    // Copy: a handler may replace itself while it runs.
    ChannelHandler handler = *it;
    // The frame keeps the copy, and so a lambda's captures, alive while the handler is suspended.
    co_return co_await handler(std::move(method), std::move(args));
}

} // namespace tavlo::platform
