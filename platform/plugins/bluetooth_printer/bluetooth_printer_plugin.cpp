#include "bluetooth_printer_plugin.h"

#include "plugin_support.h"

// Registered so the plug-in set matches every platform; the app never calls it.
extern "C" void TavloBluetoothPrinterPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/bluetooth_printer"), tavlo::platform::unsupportedChannel(QStringLiteral("tavlo/bluetooth_printer")));
}
