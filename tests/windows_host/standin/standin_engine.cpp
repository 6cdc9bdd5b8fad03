// A stand-in for the engine, built from the engine's own header: it records every call with its
// arguments (standin_log.h), gives the host a plain child window (Windows) or widget (Linux) as
// its view, "draws" a frame on request and then runs a scenario against the host's window.
//
// TAVLO_STANDIN_SCENARIO is a comma-separated list. Flags: no-controller, no-engine, no-view (the
// start fails), no-frame (the next-frame callback never runs), swallow-close (the first WM_CLOSE is
// handled by the engine). Every other item is a step, run in order once the first frame is drawn:
// state, close, fontchange, light, dark, light-setting, dark-setting, dpichanged.
#include "standin_log.h"
#include "tavlo_engine.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <shellscalingapi.h>
#else
#include <QPointer>
#include <QTimer>
#include <QWidget>
#endif

// Owns the name, so the pointer handed out by TavloPluginRegistrarGetName stays valid as long as
// the registrar does.
struct TavloPluginRegistrar_
{
    std::string name;
};

// Holds one pending frame callback and the registrars by plugin name. Each registrar is allocated
// on its own, so the pointers given to the host stay good while the map grows, until the
// controller is destroyed.
struct TavloEngine_
{
    TavloFrameCallback frameCallback = nullptr;
    void* frameUserData = nullptr;
    std::map<std::string, std::unique_ptr<TavloPluginRegistrar_>> registrars;
};

// The host's window can take the view down with it. The QPointer then becomes null by itself,
// while a window handle has to be tested with IsWindow.
struct TavloView_
{
#ifdef _WIN32
    HWND window = nullptr;
#else
    QPointer<QWidget> widget;
#endif
};

// Engine and view are members, so the references given to the host point into this object and end
// with it. The steps are fixed at creation, nextStep is the position in them, and closeSwallowed
// limits the swallowing to one close for each controller.
struct TavloViewController_
{
    TavloEngine_ engine;
    TavloView_ view;
    std::vector<std::string> steps;
    size_t nextStep = 0;
    bool closeSwallowed = false;
};

namespace {

// Reads the environment on every call. An unset variable gives no items and empty items are
// dropped, so "state,,close" yields state and close. Blanks are not trimmed: " close" would be an
// unknown step.
std::vector<std::string> scenario()
{
    std::vector<std::string> items;
    const char* text = std::getenv("TAVLO_STANDIN_SCENARIO");
    std::stringstream stream(text ? text : "");
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

bool scenarioHas(const char* flag)
{
    for (const std::string& item : scenario())
        if (item == flag)
            return true;
    return false;
}

// Must know every flag. One that is missing here would be queued as a step and logged as unknown.
bool isFlag(const std::string& item)
{
    return item == "no-controller" || item == "no-engine" || item == "no-view" || item == "no-frame" ||
           item == "swallow-close";
}

std::string number(long long value)
{
    return std::to_string(value);
}

// Declared early because the view's message and timer handlers call it before its definition.
void runNextStep(TavloViewController_* controller);

#ifdef _WIN32

// Posted to the view itself, so the work runs from the host's message loop after the current call
// has returned.
constexpr UINT kDrawFrameMessage = WM_APP + 1;
constexpr UINT kNextStepMessage = WM_APP + 2;
constexpr wchar_t kViewClassName[] = L"TavloStandinView";

// Looked up afresh each time, because the root changes once the host adopts the view.
HWND topWindow(TavloViewController_* controller)
{
    return controller->view.window ? GetAncestor(controller->view.window, GA_ROOT) : nullptr;
}

// Keeps the log plain ASCII: each UTF-16 unit from 0x80 up becomes one '?', so a character made of
// a surrogate pair gives two.
std::string narrow(const wchar_t* text)
{
    std::string out;
    for (const wchar_t* c = text; *c; ++c)
        out += *c < 0x80 ? static_cast<char>(*c) : '?';
    return out;
}

std::string messageName(UINT message)
{
    switch (message) {
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_NCDESTROY:
        return "WM_NCDESTROY";
    case WM_FONTCHANGE:
        return "WM_FONTCHANGE";
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        return "WM_DWMCOLORIZATIONCOLORCHANGED";
    case WM_SETTINGCHANGE:
        return "WM_SETTINGCHANGE";
    case WM_DPICHANGED:
        return "WM_DPICHANGED";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_ACTIVATE:
        return "WM_ACTIVATE";
    case WM_SHOWWINDOW:
        return "WM_SHOWWINDOW";
    default: {
        // Room for the longest result, "0x" with eight hex digits and the terminator. A message
        // not named above, such as 0x200, comes out as "0x0200".
        char text[16];
        std::snprintf(text, sizeof(text), "0x%04x", message);
        return text;
    }
    }
}

// Position and size instead of corners: left 100, top 50, right 1700, bottom 950 gives
// "100,50,1600x900".
std::string rectText(const RECT& rect)
{
    return number(rect.left) + "," + number(rect.top) + "," + number(rect.right - rect.left) + "x" +
           number(rect.bottom - rect.top);
}

// How the host's window looks now, in one line.
void logState(TavloViewController_* controller, const char* what)
{
    HWND top = topWindow(controller);
    // The view or the host's window may be gone by now; the line is still written, so the step
    // leaves a trace.
    if (!top || !IsWindow(top)) {
        standin::logLine(std::string(what) + " top=none");
        return;
    }
    // The sizes passed below include the terminator, so longer names and titles are cut to 63
    // units.
    wchar_t className[64] = L"";
    wchar_t title[64] = L"";
    GetClassNameW(top, className, 64);
    GetWindowTextW(top, title, 64);
    RECT window{};
    RECT client{};
    RECT view{};
    GetWindowRect(top, &window);
    GetClientRect(top, &client);
    GetWindowRect(controller->view.window, &view);
    // Turns the view's screen rectangle into the host's client coordinates, treating the RECT as
    // two points. A view that fills the client area then shows the same numbers as the client
    // rectangle.
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&view), 2);
    char styles[96];
    std::snprintf(styles, sizeof(styles), " style=0x%08lx class_style=0x%lx icon=%d",
                  static_cast<unsigned long>(GetWindowLongPtrW(top, GWL_STYLE)),
                  static_cast<unsigned long>(GetClassLongPtrW(top, GCL_STYLE)),
                  GetClassLongPtrW(top, GCLP_HICON) != 0 ? 1 : 0);
    // GetFocus answers for the calling thread, which works here because the steps run on the
    // thread that owns the view.
    standin::logLine(std::string(what) + " class=" + narrow(className) + " title=" + narrow(title) +
                     " visible=" + number(IsWindowVisible(top) ? 1 : 0) + " rect=" + rectText(window) +
                     " client=" + rectText(client) + " view=" + rectText(view) +
                     " view_parent_is_top=" + number(GetParent(controller->view.window) == top ? 1 : 0) +
                     " focus_is_view=" + number(GetFocus() == controller->view.window ? 1 : 0) + styles);
}

// Changes the current user's real setting, and nothing here puts the old value back.
void setAppsUseLightTheme(DWORD value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                    L"AppsUseLightTheme", REG_DWORD, &value, sizeof(value));
}

void drawFrame(TavloViewController_* controller)
{
    HWND top = topWindow(controller);
    // Logged before and after the callback, so the log shows whether the host makes its window
    // visible from within it.
    standin::logLine("frame-drawn top_visible=" + number(top && IsWindowVisible(top) ? 1 : 0));
    // Only the callback is held back: it stays stored, and the steps run all the same.
    if (scenarioHas("no-frame")) {
        standin::logLine("frame-callback withheld");
    } else if (auto callback = std::exchange(controller->engine.frameCallback, nullptr)) {
        // The slot was emptied before this call, so one registration runs once, and a callback
        // that registers again keeps its new entry.
        callback(controller->engine.frameUserData);
        standin::logLine("frame-callback-returned top_visible=" +
                         number(top && IsWindowVisible(top) ? 1 : 0));
    }
    PostMessageW(controller->view.window, kNextStepMessage, 0, 0);
}

bool runStep(TavloViewController_* controller, const std::string& step)
{
    HWND top = topWindow(controller);
    if (step == "state") {
        logState(controller, "state");
    } else if (step == "close") {
        // Posted, not sent: closing may destroy the window and the controller, so it has to wait
        // until this step has returned.
        PostMessageW(top, WM_CLOSE, 0, 0);
    } else if (step == "fontchange") {
        PostMessageW(top, WM_FONTCHANGE, 0, 0);
    } else if (step == "light" || step == "dark") {
        // Stored before the message goes out, so a host that reads the setting on receiving it
        // finds the new value.
        setAppsUseLightTheme(step == "light" ? 1 : 0);
        PostMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    } else if (step == "light-setting" || step == "dark-setting") {
        setAppsUseLightTheme(step == "light-setting" ? 1 : 0);
        // Carries a text, so it cannot be posted.
        SendMessageW(top, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    } else if (step == "dpichanged") {
        // As Windows does when the window is moved onto a monitor of another DPI.
        RECT suggested{100, 50, 100 + 1600, 50 + 900};
        // Sent, because the message carries a pointer to a local rectangle. 120 is 125% of the
        // usual 96 DPI. The host has handled it when the call returns, so the state logged next
        // shows whether it took the suggested 1600x900 at 100,50.
        SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
        logState(controller, "after-dpichanged");
    } else {
        return false;
    }
    return true;
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until createView has stored the controller, so messages during creation go to the
    // default handling.
    auto* controller = reinterpret_cast<TavloViewController_*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (controller && message == kDrawFrameMessage) {
        drawFrame(controller);
        return 0;
    }
    if (controller && message == kNextStepMessage) {
        runNextStep(controller);
        return 0;
    }
    // Nothing is painted, but BeginPaint marks the area as valid; without it Windows would keep
    // asking for a repaint.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool createView(TavloViewController_* controller, int width, int height)
{
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProc;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = kViewClassName;
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The result is not checked: a second controller in the process finds the class registered
    // already and can use it.
    RegisterClassW(&viewClass);
    // A child of a message-only parent until the host adopts it.
    controller->view.window =
        CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!controller->view.window)
        return false;
    // Has to be in place before a frame or step is posted, since viewProc acts on those messages
    // only when it has a controller.
    SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
    return true;
}

void destroyView(TavloViewController_* controller)
{
    // As a child, the view may have been destroyed along with the host's window.
    if (controller->view.window && IsWindow(controller->view.window))
        DestroyWindow(controller->view.window);
    controller->view.window = nullptr;
}

void scheduleFrame(TavloViewController_* controller)
{
    PostMessageW(controller->view.window, kDrawFrameMessage, 0, 0);
}

void scheduleNextStep(TavloViewController_* controller)
{
    PostMessageW(controller->view.window, kNextStepMessage, 0, 0);
}

std::string environmentLine()
{
    DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    // The C streams as the host left them (this library shares the host's C runtime).
    const auto isConsole = [](FILE* stream) {
        // Character devices give 1, which covers a console and also NUL; a stream sent to a file
        // or pipe gives 0.
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR ? 1 : 0;
    };
    // The awareness number is 2 for both per-monitor modes, so the second version needs a field of
    // its own.
    return "process console=" + number(GetConsoleWindow() ? 1 : 0) +
           " stdout_console=" + number(isConsole(stdout)) + " stderr_console=" + number(isConsole(stderr)) +
           " dpi_awareness=" + number(GetAwarenessFromDpiAwarenessContext(context)) + " per_monitor_v2=" +
           number(AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? 1 : 0);
}

#else // Linux: the view is a widget inside the launcher's window.

QWidget* topWindow(TavloViewController_* controller)
{
    // Without a parent a widget is its own window, so until the host adopts the view this returns
    // the view itself.
    return controller->view.widget ? controller->view.widget->window() : nullptr;
}

void drawFrame(TavloViewController_* controller)
{
    QWidget* top = topWindow(controller);
    standin::logLine("frame-drawn top_visible=" + number(top && top->isVisible() ? 1 : 0));
    if (scenarioHas("no-frame")) {
        standin::logLine("frame-callback withheld");
    } else if (auto callback = std::exchange(controller->engine.frameCallback, nullptr)) {
        callback(controller->engine.frameUserData);
        standin::logLine("frame-callback-returned top_visible=" + number(top && top->isVisible() ? 1 : 0));
    }
    // The widget is the timer's context: once it is deleted the pending call is dropped, and the
    // controller pointer in the lambda is not used. The other timers set on the view rely on this
    // too.
    QTimer::singleShot(0, controller->view.widget.data(), [controller] { runNextStep(controller); });
}

// Just two steps exist here; the font, theme and DPI steps return false and are logged as unknown.
bool runStep(TavloViewController_* controller, const std::string& step)
{
    QWidget* top = topWindow(controller);
    if (step == "state") {
        standin::logLine("state visible=" + number(top && top->isVisible() ? 1 : 0));
    } else if (step == "close") {
        // Delayed so that runNextStep has finished before the window closes.
        QTimer::singleShot(0, top, [top] { top->close(); });
    } else {
        return false;
    }
    return true;
}

bool createView(TavloViewController_* controller, int width, int height)
{
    controller->view.widget = new QWidget;
    controller->view.widget->resize(width, height);
    return true;
}

void destroyView(TavloViewController_* controller)
{
    // Null if the host's window has already deleted its child, and deleting null does nothing.
    delete controller->view.widget.data();
}

void scheduleFrame(TavloViewController_* controller)
{
    QTimer::singleShot(0, controller->view.widget.data(), [controller] { drawFrame(controller); });
}

void scheduleNextStep(TavloViewController_* controller)
{
    QTimer::singleShot(0, controller->view.widget.data(), [controller] { runNextStep(controller); });
}

std::string environmentLine()
{
    return "process";
}

#endif

void runNextStep(TavloViewController_* controller)
{
    // The chain ends here; the window stays open unless a step or the host closes it.
    if (controller->nextStep >= controller->steps.size())
        return;
    // The position moves on before the step runs, so the step is used up whatever its messages set
    // off in the host.
    const std::string step = controller->steps[controller->nextStep++];
    standin::logLine("step " + step);
    if (!runStep(controller, step))
        standin::logLine("step " + step + " unknown");
    // After a close the host is expected to shut down, so nothing more is scheduled. With
    // "swallow-close,close,state" the handler that swallows the close schedules "state" instead.
    // Once that has happened, a later close no longer stops the chain.
    if (step != "close" || controller->closeSwallowed)
        scheduleNextStep(controller);
}

} // namespace

extern "C" {

TavloViewControllerRef TavloViewControllerCreate(int width, int height,
                                                 const TavloEngineProperties* properties)
{
    // Built and logged before any failure flag is looked at, so a failed start still shows what
    // the host passed.
    std::string line = "TavloViewControllerCreate width=" + number(width) + " height=" + number(height);
    if (properties) {
        line += " assets_path=" + standin::quoted(properties->assets_path) +
                " icu_data_path=" + standin::quoted(properties->icu_data_path) +
                " app_library_path=" + standin::quoted(properties->app_library_path) +
                " entry_point=" + standin::quoted(properties->entry_point) +
                " argc=" + number(properties->argc) + " argv=[";
        for (int i = 0; i < properties->argc; ++i) {
            if (i > 0)
                line += ',';
            line += standin::quoted(properties->argv[i]);
        }
        line += "]";
    } else {
        line += " properties=null";
    }
    standin::logLine(line);
    standin::logLine(environmentLine());
    if (scenarioHas("no-controller"))
        return nullptr;
    auto controller = std::make_unique<TavloViewController_>();
    for (const std::string& item : scenario())
        if (!isFlag(item))
            controller->steps.push_back(item);
    // With no-view the controller is still returned and it is TavloViewControllerGetView that
    // gives null. If the window cannot be created, the controller is freed and the creation itself
    // fails.
    if (!scenarioHas("no-view") && !createView(controller.get(), width, height))
        return nullptr;
    // The host owns the controller from here and gives it back through TavloViewControllerDestroy.
    return controller.release();
}

void TavloViewControllerDestroy(TavloViewControllerRef controller)
{
    standin::logLine("TavloViewControllerDestroy controller=" + standin::pointer(controller));
    if (!controller)
        return;
    // The view goes first: its messages and timers use the controller, which must still exist
    // while the window is being destroyed.
    destroyView(controller);
    delete controller;
}

TavloEngineRef TavloViewControllerGetEngine(TavloViewControllerRef controller)
{
    // With no-engine the engine exists but is not handed out, so the host sees a start that fails
    // after the controller was made.
    TavloEngineRef engine = controller && !scenarioHas("no-engine") ? &controller->engine : nullptr;
    standin::logLine("TavloViewControllerGetEngine controller=" + standin::pointer(controller) + " -> " +
                     standin::pointer(engine));
    return engine;
}

TavloViewRef TavloViewControllerGetView(TavloViewControllerRef controller)
{
    TavloViewRef view = controller && !scenarioHas("no-view") ? &controller->view : nullptr;
    standin::logLine("TavloViewControllerGetView controller=" + standin::pointer(controller) + " -> " +
                     standin::pointer(view));
    return view;
}

void TavloViewControllerForceRedraw(TavloViewControllerRef controller)
{
    standin::logLine("TavloViewControllerForceRedraw controller=" + standin::pointer(controller));
    // The frame is only queued, so the host gets control back before its callback runs.
    if (controller)
        scheduleFrame(controller);
}

bool TavloViewControllerHandleTopLevelWindowMessage(TavloViewControllerRef controller, void* window,
                                                    uint32_t message, uintptr_t wparam, intptr_t lparam,
                                                    intptr_t* result)
{
    bool handled = false;
#ifdef _WIN32
    // Takes the first close only, so a second one reaches the host's own handling and can end the
    // program.
    if (controller && message == WM_CLOSE && scenarioHas("swallow-close") && !controller->closeSwallowed) {
        controller->closeSwallowed = true;
        *result = 0;
        handled = true;
        // The step after the swallowed close still has to run.
        scheduleNextStep(controller);
    }
    // Windows messages are logged by name where one is known; the other platform logs the plain
    // decimal number.
    const std::string name = messageName(message);
#else
    (void)result;
    const std::string name = number(message);
#endif
    standin::logLine("TavloViewControllerHandleTopLevelWindowMessage controller=" +
                     standin::pointer(controller) + " window=" + standin::pointer(window) +
                     " message=" + name + " wparam=" + number(static_cast<long long>(wparam)) + " lparam=" +
                     number(static_cast<long long>(lparam)) + " -> handled=" + number(handled ? 1 : 0));
    return handled;
}

void* TavloViewGetNativeWindow(TavloViewRef view)
{
#ifdef _WIN32
    void* native = view ? static_cast<void*>(view->window) : nullptr;
#else
    void* native = view ? static_cast<void*>(view->widget.data()) : nullptr;
#endif
    standin::logLine("TavloViewGetNativeWindow view=" + standin::pointer(view) + " -> " +
                     standin::pointer(native));
    return native;
}

void TavloEngineSetNextFrameCallback(TavloEngineRef engine, TavloFrameCallback callback, void* user_data)
{
    standin::logLine("TavloEngineSetNextFrameCallback engine=" + standin::pointer(engine) +
                     " callback=" + standin::pointer(reinterpret_cast<const void*>(callback)) +
                     " user_data=" + standin::pointer(user_data));
    if (!engine)
        return;
    // Replaces a callback that has not run yet. No frame is requested here: it runs on the next
    // frame asked for with TavloViewControllerForceRedraw.
    engine->frameCallback = callback;
    engine->frameUserData = user_data;
}

void TavloEngineReloadSystemFonts(TavloEngineRef engine)
{
    standin::logLine("TavloEngineReloadSystemFonts engine=" + standin::pointer(engine));
}

TavloPluginRegistrarRef TavloEngineGetRegistrarForPlugin(TavloEngineRef engine, const char* plugin_name)
{
    TavloPluginRegistrarRef registrar = nullptr;
    if (engine && plugin_name) {
        // Creates an empty slot for a new name, so the first request makes the registrar and later
        // ones with the same name get the same pointer.
        auto& slot = engine->registrars[plugin_name];
        if (!slot)
            slot = std::make_unique<TavloPluginRegistrar_>(TavloPluginRegistrar_{plugin_name});
        registrar = slot.get();
    }
    standin::logLine("TavloEngineGetRegistrarForPlugin engine=" + standin::pointer(engine) +
                     " plugin_name=" + standin::quoted(plugin_name) + " -> " + standin::pointer(registrar));
    return registrar;
}

void* TavloPluginRegistrarGetMessenger(TavloPluginRegistrarRef registrar)
{
    standin::logLine("TavloPluginRegistrarGetMessenger registrar=" + standin::pointer(registrar));
    // There is no messenger, whichever registrar is passed.
    return nullptr;
}

const char* TavloPluginRegistrarGetName(TavloPluginRegistrarRef registrar)
{
    // A null registrar gives an empty string, so the caller can always read the result.
    const char* name = registrar ? registrar->name.c_str() : "";
    standin::logLine("TavloPluginRegistrarGetName registrar=" + standin::pointer(registrar) + " -> " +
                     standin::quoted(name));
    return name;
}

uint32_t TavloGetDpiForMonitor(void* monitor)
{
    // The answer when there is no monitor or the system call fails.
    uint32_t dpi = 96;
#ifdef _WIN32
    const POINT origin{10, 10};
    // Puts on record whether the host asked about the monitor nearest to the point 10,10.
    const bool nearestOrigin = monitor == MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    // For the effective DPI both axes are equal, so the horizontal value is enough.
    if (monitor && GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) == S_OK)
        dpi = dpiX;
    standin::logLine("TavloGetDpiForMonitor monitor=" + standin::pointer(monitor) +
                     " nearest_origin=" + number(nearestOrigin ? 1 : 0) + " -> " + number(dpi));
#else
    standin::logLine("TavloGetDpiForMonitor monitor=" + standin::pointer(monitor) + " -> " + number(dpi));
#endif
    return dpi;
}

// Leaves a log line and touches no stream; the log shows that the host made the call and when.
void TavloEngineResyncOutputStreams(void)
{
    standin::logLine("TavloEngineResyncOutputStreams");
}

} // extern "C"
