#pragma once

// What the engine hands the app library's entry point.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavloAppStartup
{
    void* view;                // the engine's native view (a QWidget*) that hosts the root view
    const char* asset_folder;  // absolute path of the asset bundle
    int argc;
    const char* const* argv;   // command-line arguments, UTF-8, without the program name
} TavloAppStartup;

typedef void (*TavloAppEntry)(const TavloAppStartup* startup);

// Symbol the engine looks up in the app library when the start-up parameters name no entry point.
#define TAVLO_APP_DEFAULT_ENTRY "tavlo_app_main"

#ifdef __cplusplus
}
#endif
