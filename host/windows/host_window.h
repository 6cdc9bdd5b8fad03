#pragma once

#include "tavlo_engine.h"
#include "win32_window.h"

#include <string>
#include <vector>

// What the engine is started with. The paths are relative to the program's folder; the engine
// resolves them.
struct StartupParameters
{
    explicit StartupParameters(const std::wstring& dataFolder);

    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::wstring entryPoint;
    std::vector<std::string> arguments;
};

// The main window: hosts the engine's view as its content and gives the engine every message of
// the window first.
class HostWindow : public Win32Window
{
public:
    explicit HostWindow(const StartupParameters& startupParameters);
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    StartupParameters _startupParameters;
    TavloViewControllerRef _viewController = nullptr;
};
