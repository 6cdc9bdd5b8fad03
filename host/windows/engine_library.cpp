/*
 * Finds the data folder beside the program, loads the engine library from it and fills a table of
 * function pointers that the rest of the host calls through Engine(). LoadEngineLibrary collects
 * the pointers in a local table and publishes it only when every lookup succeeded, so the shared
 * table is never half filled. It has to succeed before windows or plug-ins use the engine.
 * LoadFromDataFolder serves the plug-in libraries too.
 */
#include "engine_library.h"

#include <vector>

namespace {

constexpr wchar_t kEngineFileName[] = L"tavlo_engine.dll";

// The one table behind Engine(), created on first use with all pointers null.
EngineLibrary& LoadedEngine()
{
    static EngineLibrary engine;
    return engine;
}

// Function is deduced from the table field, so the pointer gets the type declared in the engine's
// header. The error text is written only on failure.
template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* target, std::wstring* error)
{
    *target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (*target)
        return true;
    *error = std::wstring(kEngineFileName) + L" has no function ";
    // Widening character by character is enough because the names passed in are plain ASCII.
    for (const char* c = name; *c; ++c)
        error->push_back(static_cast<wchar_t>(*c));
    return false;
}

} // namespace

std::wstring DataFolderPath()
{
    // Starts at MAX_PATH and doubles until the path fits: 260, 520, 1040 and so on.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return L"data";
        // A truncated path comes back with a length equal to the buffer size, so only a smaller
        // value means the whole path is there.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const auto slash = path.find_last_of(L"\\/");
            path.resize(slash == std::wstring::npos ? 0 : slash + 1);
            return path + L"data";
        }
        buffer.resize(buffer.size() * 2);
    }
}

HMODULE LoadFromDataFolder(const wchar_t* fileName)
{
    const std::wstring path = DataFolderPath() + L"\\" + fileName;
    // This flag is meant for a full path; it makes the search for dependencies start in the
    // library's own folder.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool LoadEngineLibrary(std::wstring* error)
{
    HMODULE module = LoadFromDataFolder(kEngineFileName);
    if (!module) {
        *error = L"cannot load " + DataFolderPath() + L"\\" + kEngineFileName;
        return false;
    }
    EngineLibrary engine;
    // The chain stops at the first missing function, so the error names that one.
    const bool complete =
        Resolve(module, "TavloViewControllerCreate", &engine.viewControllerCreate, error) &&
        Resolve(module, "TavloViewControllerDestroy", &engine.viewControllerDestroy, error) &&
        Resolve(module, "TavloViewControllerGetEngine", &engine.viewControllerGetEngine, error) &&
        Resolve(module, "TavloViewControllerGetView", &engine.viewControllerGetView, error) &&
        Resolve(module, "TavloViewControllerForceRedraw", &engine.viewControllerForceRedraw, error) &&
        Resolve(module, "TavloViewControllerHandleTopLevelWindowMessage",
                &engine.viewControllerHandleTopLevelWindowMessage, error) &&
        Resolve(module, "TavloViewGetNativeWindow", &engine.viewGetNativeWindow, error) &&
        Resolve(module, "TavloEngineSetNextFrameCallback", &engine.engineSetNextFrameCallback, error) &&
        Resolve(module, "TavloEngineReloadSystemFonts", &engine.engineReloadSystemFonts, error) &&
        Resolve(module, "TavloEngineGetRegistrarForPlugin", &engine.engineGetRegistrarForPlugin, error) &&
        Resolve(module, "TavloGetDpiForMonitor", &engine.getDpiForMonitor, error) &&
        Resolve(module, "TavloEngineResyncOutputStreams", &engine.engineResyncOutputStreams, error);
    if (!complete) {
        // The pointers found so far are only in the local table, so unloading leaves nothing in
        // the shared one pointing into the library.
        FreeLibrary(module);
        return false;
    }
    // The engine stays loaded for the life of the process: its threads and callbacks outlive any
    // single window.
    LoadedEngine() = engine;
    return true;
}

// Until a load succeeds the pointers are null; code that can run earlier must test them, as
// AttachOrOpenConsole does.
const EngineLibrary& Engine()
{
    return LoadedEngine();
}
