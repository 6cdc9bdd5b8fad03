# Sourced by the host tests. engine_calls LOG prints the engine calls (and the plug-ins'
# registrations) of a stand-in log in order, without what differs between platforms: pointers,
# sizes, path separators and the top-level window messages that only Windows has.
engine_calls() {
  sed -E -n \
    -e 's/^(TavloViewControllerCreate) .* entry_point=("[^"]*") (argc=[0-9]+ argv=\[.*\])$/\1 assets_path icu_data_path app_library_path entry_point=\2 \3/p' \
    -e 's/^(TavloEngineGetRegistrarForPlugin) .* (plugin_name="[^"]*").*/\1 \2/p' \
    -e 's/^(TavloPluginRegistrarGetName) .* (-> ".*")$/\1 \2/p' \
    -e 's/^(plugin [A-Za-z]+) (library=[a-z_]+) .*/\1 \2/p' \
    -e 's/^(plugin [A-Za-z]+ registrar_name=".*")$/\1/p' \
    -e '/^TavloViewControllerHandleTopLevelWindowMessage /d' \
    -e 's/^(Tavlo(GetDpiForMonitor|ViewControllerGetEngine|ViewControllerGetView|ViewGetNativeWindow|EngineSetNextFrameCallback|ViewControllerForceRedraw|ViewControllerDestroy|EngineReloadSystemFonts|EngineResyncOutputStreams|PluginRegistrarGetMessenger))( .*)?$/\1/p' \
    "$1"
}
