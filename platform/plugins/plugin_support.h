#pragma once

#include "messenger.h"
#include "tavlo_engine.h"

namespace tavlo::platform {

inline Messenger* messengerOf(TavloPluginRegistrarRef registrar)
{
    return static_cast<Messenger*>(TavloPluginRegistrarGetMessenger(registrar));
}

// For plug-ins that are registered on every platform but have nothing to do on this one.
inline ChannelHandler unsupportedChannel(const QString& channel)
{
    return [channel](QString method, QVariantMap) -> QCoro::Task<QVariant> {
        throw ChannelError(channel, method, QStringLiteral("%1 is not available on this platform").arg(channel));
        co_return QVariant();
    };
}

} // namespace tavlo::platform
