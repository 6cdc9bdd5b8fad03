#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace tavlo::platform {

// A platform call that found no plug-in, or that the plug-in refused.
class ChannelError : public std::runtime_error
{
public:
    ChannelError(QString channel, QString method, const QString& message);
    QString channel;
    QString method;
};

using ChannelHandler = std::function<QCoro::Task<QVariant>(QString method, QVariantMap args)>;

// Named channels between the app and the native plug-ins, all on the UI thread. Tests install fakes
// with setHandler in place of the plug-ins.
class Messenger
{
public:
    static Messenger& instance();

    void setHandler(const QString& channel, ChannelHandler handler);
    void removeHandler(const QString& channel);
    bool hasHandler(const QString& channel) const;

    // Fails with ChannelError when nothing answers the channel.
    QCoro::Task<QVariant> invoke(QString channel, QString method, QVariantMap args = {});

private:
    QHash<QString, ChannelHandler> _handlers;
};

} // namespace tavlo::platform
