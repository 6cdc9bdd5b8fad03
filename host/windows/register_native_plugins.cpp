#include "register_native_plugins.h"

#include "engine_library.h"

#include <windows.h>

#include <cstdio>

namespace {

struct NativePlugin
{
    const wchar_t* library;
    const char* entry;
    const char* name;
};

// In registration order.
constexpr NativePlugin kNativePlugins[] = {
    {L"tavlo_plugin_file_selector.dll", "TavloFileSelectorPluginRegister", "FileSelectorPlugin"},
    {L"tavlo_plugin_bluetooth_printer.dll", "TavloBluetoothPrinterPluginRegister", "BluetoothPrinterPlugin"},
    {L"tavlo_plugin_printing.dll", "TavloPrintingPluginRegister", "PrintingPlugin"},
    {L"tavlo_plugin_sqlite_provider.dll", "TavloSqliteProviderPluginRegister", "SqliteProviderPlugin"},
    {L"tavlo_plugin_url_launcher.dll", "TavloUrlLauncherPluginRegister", "UrlLauncherPlugin"},
};

} // namespace

void RegisterNativePlugins(TavloEngineRef engine)
{
    for (const NativePlugin& plugin : kNativePlugins) {
        // A plug-in stays loaded for the life of the process: the engine keeps its handlers.
        HMODULE module = LoadFromDataFolder(plugin.library);
        auto entry = module ? reinterpret_cast<TavloPluginRegister>(
                                  reinterpret_cast<void*>(GetProcAddress(module, plugin.entry)))
                            : nullptr;
        if (!entry) {
            // The app still runs; only what this plug-in offers is missing.
            std::fwprintf(stderr, L"tavlopos: plug-in %ls is missing or has no %hs\n", plugin.library,
                          plugin.entry);
            continue;
        }
        entry(Engine().engineGetRegistrarForPlugin(engine, plugin.name));
    }
}
