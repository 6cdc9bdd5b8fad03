/*
 * Runs the engine's view inside a Win32 window and ties the view controller's life to that window.
 * Opening the window leads to AfterCreate, which starts the engine, registers the plug-ins, embeds
 * the view and requests a frame; the callback for that frame shows the window. Messages then go to
 * the engine first and to the base class when the engine does not take them. The controller field
 * is swapped for null before each destroy call, so overlapping clean-up paths free it once. The
 * engine library must be loaded beforehand.
 */
#include "host_window.h"

#include "engine_library.h"
#include "register_native_plugins.h"
#include "utils.h"

#include <utility>

// For the folder "data" this gives data\assets, data\icudtl.dat and data\app.so. The entry point
// and arguments start empty, for the caller to fill.
StartupParameters::StartupParameters(const std::wstring& dataFolder)
    : assetsPath(dataFolder + L"\\assets"), icuDataPath(dataFolder + L"\\icudtl.dat"),
      appLibraryPath(dataFolder + L"\\app.so")
{
}

// Keeps its own copy, so later changes to the caller's parameters have no effect here.
HostWindow::HostWindow(const StartupParameters& startupParameters) : _startupParameters(startupParameters) {}

HostWindow::~HostWindow()
{
    // A window whose start failed still owns its controller; the base destructor can no longer
    // reach this class's BeforeDestroy.
    if (auto* controller = std::exchange(_viewController, nullptr))
        Engine().viewControllerDestroy(controller);
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null while the window is being created and after BeforeDestroy; messages then go straight to
    // the base class.
    if (_viewController) {
        intptr_t result = 0;
        if (Engine().viewControllerHandleTopLevelWindowMessage(_viewController, window, message, wparam,
                                                               lparam, &result))
            return result;
    }
    // Reached only when the engine did not take the message.
    if (message == WM_FONTCHANGE && _viewController)
        Engine().engineReloadSystemFonts(Engine().viewControllerGetEngine(_viewController));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

bool HostWindow::AfterCreate()
{
    if (!Win32Window::AfterCreate())
        return false;

    // The client area leaves out the title bar and borders, so it is the size the view really
    // gets.
    const RECT frame = ClientRect();
    // The engine takes UTF-8 texts; these copies live until the engine has read them.
    const std::string assetsPath = ToUtf8(_startupParameters.assetsPath.c_str());
    const std::string icuDataPath = ToUtf8(_startupParameters.icuDataPath.c_str());
    const std::string appLibraryPath = ToUtf8(_startupParameters.appLibraryPath.c_str());
    const std::string entryPoint = ToUtf8(_startupParameters.entryPoint.c_str());
    // Holds pointers into the member's strings, not copies. With no arguments argc is 0 and data()
    // may be null.
    std::vector<const char*> argv;
    for (const std::string& argument : _startupParameters.arguments)
        argv.push_back(argument.c_str());
    TavloEngineProperties properties{};
    properties.assets_path = assetsPath.c_str();
    properties.icu_data_path = icuDataPath.c_str();
    properties.app_library_path = appLibraryPath.c_str();
    properties.entry_point = entryPoint.c_str();
    properties.argc = static_cast<int>(argv.size());
    properties.argv = argv.data();

    TavloViewControllerRef controller =
        Engine().viewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, &properties);
    // Takes ownership of the new controller before any check below, so a failed start still leaves
    // it where the destructor can free it.
    if (auto* previous = std::exchange(_viewController, controller))
        Engine().viewControllerDestroy(previous);

    // A null controller turns both handles null, so one test covers all three failures.
    TavloEngineRef engine = _viewController ? Engine().viewControllerGetEngine(_viewController) : nullptr;
    TavloViewRef view = _viewController ? Engine().viewControllerGetView(_viewController) : nullptr;
    if (!engine || !view)
        return false;

    RegisterNativePlugins(engine);
    EmbedChild(static_cast<HWND>(Engine().viewGetNativeWindow(view)));
    // Shown once the first frame exists, so the user never sees an empty window.
    Engine().engineSetNextFrameCallback(
        engine, [](void* window) { static_cast<HostWindow*>(window)->ShowNormal(); }, this);
    // Comes after the callback is set, so that the resulting frame can trigger ShowNormal.
    Engine().viewControllerForceRedraw(_viewController);
    return true;
}

// Called from TearDown, which can run more than once for a window. The controller goes before the
// base class's part, while the child window still exists.
void HostWindow::BeforeDestroy()
{
    if (auto* controller = std::exchange(_viewController, nullptr))
        Engine().viewControllerDestroy(controller);
    Win32Window::BeforeDestroy();
}
