#include "file_selector_plugin.h"

#include "plugin_support.h"

// Registered so the plug-in set matches every platform; the app never calls it.
extern "C" void TavloFileSelectorPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/file_selector"), tavlo::platform::unsupportedChannel(QStringLiteral("tavlo/file_selector")));
}
