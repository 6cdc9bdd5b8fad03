#pragma once

// The engine's C interface, resolved at start-up from the engine library in the data folder: the
// program imports only system libraries, so it starts (and can say what is missing) without it.
#include "tavlo_engine.h"

#include <windows.h>

#include <string>

struct EngineLibrary
{
    decltype(&TavloViewControllerCreate) viewControllerCreate = nullptr;
    decltype(&TavloViewControllerDestroy) viewControllerDestroy = nullptr;
    decltype(&TavloViewControllerGetEngine) viewControllerGetEngine = nullptr;
    decltype(&TavloViewControllerGetView) viewControllerGetView = nullptr;
    decltype(&TavloViewControllerForceRedraw) viewControllerForceRedraw = nullptr;
    decltype(&TavloViewControllerHandleTopLevelWindowMessage) viewControllerHandleTopLevelWindowMessage =
        nullptr;
    decltype(&TavloViewGetNativeWindow) viewGetNativeWindow = nullptr;
    decltype(&TavloEngineSetNextFrameCallback) engineSetNextFrameCallback = nullptr;
    decltype(&TavloEngineReloadSystemFonts) engineReloadSystemFonts = nullptr;
    decltype(&TavloEngineGetRegistrarForPlugin) engineGetRegistrarForPlugin = nullptr;
    decltype(&TavloGetDpiForMonitor) getDpiForMonitor = nullptr;
    decltype(&TavloEngineResyncOutputStreams) engineResyncOutputStreams = nullptr;
};

// Full path of the folder "data" beside the program, whatever the working directory is.
std::wstring DataFolderPath();

// Loads a library from the data folder by its full path; its own dependencies are looked up
// there first. Null when it cannot be loaded.
HMODULE LoadFromDataFolder(const wchar_t* fileName);

// Loads the engine library once; false (with the reason in *error) when it or one of its
// functions is missing.
bool LoadEngineLibrary(std::wstring* error);

// The loaded engine; only valid after LoadEngineLibrary returned true.
const EngineLibrary& Engine();
