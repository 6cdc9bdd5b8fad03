#pragma once

// The C embedding interface of our UI engine: what a host program calls to run the app in a window.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavloEngine_* TavloEngineRef;
typedef struct TavloViewController_* TavloViewControllerRef;
typedef struct TavloView_* TavloViewRef;
typedef struct TavloPluginRegistrar_* TavloPluginRegistrarRef;

typedef struct TavloEngineProperties
{
    const char* assets_path;      // relative paths are resolved against the host program's folder
    const char* icu_data_path;
    const char* app_library_path;
    const char* entry_point;      // NULL or empty: the default entry point
    int argc;
    const char* const* argv;
} TavloEngineProperties;

typedef void (*TavloFrameCallback)(void* user_data);
typedef void (*TavloPluginRegister)(TavloPluginRegistrarRef registrar);

// Creates the engine and a view of the given size in pixels, then runs the app's entry point on
// the UI thread. Returns NULL when the app library cannot be loaded.
TavloViewControllerRef TavloViewControllerCreate(int width, int height, const TavloEngineProperties* properties);
void TavloViewControllerDestroy(TavloViewControllerRef controller);
TavloEngineRef TavloViewControllerGetEngine(TavloViewControllerRef controller);
TavloViewRef TavloViewControllerGetView(TavloViewControllerRef controller);
void TavloViewControllerForceRedraw(TavloViewControllerRef controller);

// The view's native widget (a QWidget* on this platform), for embedding into the host window.
void* TavloViewGetNativeWindow(TavloViewRef view);

// Runs callback once, after the engine has drawn its next frame.
void TavloEngineSetNextFrameCallback(TavloEngineRef engine, TavloFrameCallback callback, void* user_data);
void TavloEngineReloadSystemFonts(TavloEngineRef engine);
TavloPluginRegistrarRef TavloEngineGetRegistrarForPlugin(TavloEngineRef engine, const char* plugin_name);

// The messenger (a tavlo::platform::Messenger*) that a plug-in answers its channels on.
void* TavloPluginRegistrarGetMessenger(TavloPluginRegistrarRef registrar);
const char* TavloPluginRegistrarGetName(TavloPluginRegistrarRef registrar);

// DPI of the monitor nearest the point (x, y), 96 meaning 100 %.
uint32_t TavloGetDpiForMonitorAt(int32_t x, int32_t y);
void TavloEngineResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
