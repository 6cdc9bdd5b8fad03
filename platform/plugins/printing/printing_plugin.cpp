#include "printing_plugin.h"

#include "plugin_support.h"

extern "C" void TavloPrintingPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/printing"),
                              tavlo::platform::unsupportedChannel(QStringLiteral("tavlo/printing")));
}
