#pragma once

// The C embedding interface of our UI engine: what a host program calls to run the app in a window.
#include <stdbool.h>
#include <stdint.h>

// The engine library exports exactly these functions; a Windows host resolves them by name.
#if defined(_WIN32) && defined(TAVLO_ENGINE_BUILDING)
#define TAVLO_ENGINE_API __declspec(dllexport)
#elif defined(_WIN32)
#define TAVLO_ENGINE_API
#else
#define TAVLO_ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavloEngine_* TavloEngineRef;
typedef struct TavloViewController_* TavloViewControllerRef;
typedef struct TavloView_* TavloViewRef;
typedef struct TavloPluginRegistrar_* TavloPluginRegistrarRef;

typedef struct TavloEngineProperties
{
    const char* assets_path; // relative paths are resolved against the host program's folder
    const char* icu_data_path;
    const char* app_library_path;
    const char* entry_point; // NULL or empty: the default entry point
    int argc;
    const char* const* argv;
} TavloEngineProperties;

typedef void (*TavloFrameCallback)(void* user_data);
typedef void (*TavloPluginRegister)(TavloPluginRegistrarRef registrar);

// Creates the engine and a view of the given size in pixels, then runs the app's entry point on
// the UI thread. Returns NULL when the app library cannot be loaded.
TAVLO_ENGINE_API TavloViewControllerRef TavloViewControllerCreate(int width, int height,
                                                                  const TavloEngineProperties* properties);
TAVLO_ENGINE_API void TavloViewControllerDestroy(TavloViewControllerRef controller);
TAVLO_ENGINE_API TavloEngineRef TavloViewControllerGetEngine(TavloViewControllerRef controller);
TAVLO_ENGINE_API TavloViewRef TavloViewControllerGetView(TavloViewControllerRef controller);
TAVLO_ENGINE_API void TavloViewControllerForceRedraw(TavloViewControllerRef controller);
// Offers a message of the host's top-level window to the engine first. Returns true when the
// engine handled it; *result then holds the window procedure's answer. On Windows window, message,
// wparam and lparam are the HWND, UINT, WPARAM and LPARAM of the window procedure.
TAVLO_ENGINE_API bool TavloViewControllerHandleTopLevelWindowMessage(TavloViewControllerRef controller,
                                                                     void* window, uint32_t message,
                                                                     uintptr_t wparam, intptr_t lparam,
                                                                     intptr_t* result);

// The view's native window, for embedding into the host window: a QWidget* under the Linux
// launcher, an HWND on Windows.
TAVLO_ENGINE_API void* TavloViewGetNativeWindow(TavloViewRef view);

// Runs callback once, after the engine has drawn its next frame.
TAVLO_ENGINE_API void TavloEngineSetNextFrameCallback(TavloEngineRef engine, TavloFrameCallback callback,
                                                      void* user_data);
TAVLO_ENGINE_API void TavloEngineReloadSystemFonts(TavloEngineRef engine);
TAVLO_ENGINE_API TavloPluginRegistrarRef TavloEngineGetRegistrarForPlugin(TavloEngineRef engine,
                                                                          const char* plugin_name);

// The messenger (a tavlo::platform::Messenger*) that a plug-in answers its channels on.
TAVLO_ENGINE_API void* TavloPluginRegistrarGetMessenger(TavloPluginRegistrarRef registrar);
TAVLO_ENGINE_API const char* TavloPluginRegistrarGetName(TavloPluginRegistrarRef registrar);

// DPI of a monitor, 96 meaning 100 %: an HMONITOR on Windows, a QScreen* under the Linux launcher
// (NULL: the primary screen).
TAVLO_ENGINE_API uint32_t TavloGetDpiForMonitor(void* monitor);
TAVLO_ENGINE_API void TavloEngineResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
