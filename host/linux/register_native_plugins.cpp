/*
 * Registers the Linux plug-ins with a running engine: for each one it asks the engine for the
 * registrar under that plug-in's name and passes it to the plug-in's own register function, which
 * is called directly rather than looked up at run time.
 */
#include "register_native_plugins.h"

#include "bluetooth_printer_plugin.h"
#include "file_selector_plugin.h"
#include "printing_plugin.h"
#include "sqlite_provider_plugin.h"
#include "url_launcher_plugin.h"

void RegisterNativePlugins(TavloEngineRef engine)
{
    TavloFileSelectorPluginRegister(TavloEngineGetRegistrarForPlugin(engine, "FileSelectorPlugin"));
    TavloBluetoothPrinterPluginRegister(TavloEngineGetRegistrarForPlugin(engine, "BluetoothPrinterPlugin"));
    TavloPrintingPluginRegister(TavloEngineGetRegistrarForPlugin(engine, "PrintingPlugin"));
    TavloSqliteProviderPluginRegister(TavloEngineGetRegistrarForPlugin(engine, "SqliteProviderPlugin"));
    TavloUrlLauncherPluginRegister(TavloEngineGetRegistrarForPlugin(engine, "UrlLauncherPlugin"));
}
