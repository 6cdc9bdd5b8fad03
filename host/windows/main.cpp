// The tavlopos program on Windows: opens the main window, starts the engine inside it and runs the
// message loop until the window is closed.
#include "engine_library.h"
#include "host_window.h"
#include "utils.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <objbase.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The engine is needed from the first step on (console streams, monitor DPI).
    std::wstring engineError;
    const bool engineLoaded = LoadEngineLibrary(&engineError);

    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        AttachOrOpenConsole();
    if (!engineLoaded) {
        std::fwprintf(stderr, L"tavlopos: %ls\n", engineError.c_str());
        return 1;
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto parameters = std::make_unique<StartupParameters>(L"data");
    parameters->arguments = CommandLineArgumentsUtf8();

    auto window = std::make_unique<HostWindow>(*parameters);
    if (!window->OpenWindow(L"tavlopos", {10, 10}, {1280, 720}))
        return 1;
    window->SetQuitOnDestroy(true);

    MSG message;
    // GetMessageW gives -1 on an error; that ends the loop as well instead of spinning on it.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    parameters.reset();
    return 0;
}
