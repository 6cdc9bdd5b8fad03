/*
 * Wraps one top-level Win32 window in an object and offers AfterCreate and BeforeDestroy as hooks
 * for derived classes. OpenWindow passes the object through CreateWindowExW; StaticWindowProc
 * stores it with the window handle on WM_NCCREATE and sends later messages to the virtual
 * HandleMessage. TearDown is the common way out, reached from OpenWindow, WM_DESTROY and the
 * destructor, so it must cope with being repeated. A count of live objects decides when the shared
 * window class is unregistered.
 */
#include "win32_window.h"

#include "engine_library.h"
#include "resource.h"
#include "utils.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"HOST_RUNNER_WIN32_WINDOW";

// Counts Win32Window objects, not windows on screen: it rises in the constructor, before anything
// is opened.
int openWindowCount = 0;

// Registered once for all windows, unregistered when the last window object is gone.
bool& ClassRegistered()
{
    static bool registered = false;
    return registered;
}

void RegisterWindowClass()
{
    if (ClassRegistered())
        return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::StaticWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // With no brush Windows does not paint the background itself; the embedded child covers the
    // client area.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassW(&windowClass);
    ClassRegistered() = true;
}

// Scales the title bar and borders with the monitor on Windows versions that need asking.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
    // Looked up by name so that the program still starts where user32 lacks this function.
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

// Drops the fraction: 10 at a scale of 1.25 becomes 12.
int Scale(int32_t value, double scale)
{
    return static_cast<int>(value * scale);
}

} // namespace

Win32Window::Win32Window()
{
    ++openWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before TearDown, so the last object sees 0 there and unregisters the class.
    --openWindowCount;
    TearDown();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size)
{
    // Opening again first closes the window this object already has.
    TearDown();
    RegisterWindowClass();

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is the unscaled size, so 144 DPI gives 1.5 and a width of 1280 becomes 1920.
    const double scale = Engine().getDpiForMonitor(monitor) / 96.0;

    // The last argument comes back in WM_NCCREATE, so _windowHandle is already set when this call
    // returns. The style has no WS_VISIBLE, so the window starts hidden.
    HWND window =
        CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                        Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale), nullptr,
                        nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return AfterCreate();
}

void Win32Window::TearDown()
{
    BeforeDestroy();
    if (_windowHandle) {
        // Sends WM_DESTROY before it returns, and that handler calls TearDown again. The inner
        // call finds a null handle and does not destroy the window twice, but BeforeDestroy runs
        // both times.
        DestroyWindow(_windowHandle);
        _windowHandle = nullptr;
    }
    if (openWindowCount == 0) {
        UnregisterClassW(kWindowClassName, nullptr);
        ClassRegistered() = false;
    }
}

RECT Win32Window::ClientRect() const
{
    RECT frame{};
    GetClientRect(_windowHandle, &frame);
    return frame;
}

void Win32Window::EmbedChild(HWND child)
{
    _childWindow = child;
    SetParent(child, _windowHandle);
    // The child is sized here because no WM_SIZE need follow; later size changes are handled in
    // HandleMessage.
    const RECT frame = ClientRect();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

void Win32Window::SetQuitOnDestroy(bool quitOnDestroy)
{
    // Read when WM_DESTROY arrives, so it can be set at any time before the window closes.
    _quitOnDestroy = quitOnDestroy;
}

bool Win32Window::ShowNormal()
{
    // ShowWindow tells whether the window was visible before, so false on the first show is not an
    // error.
    return ShowWindow(_windowHandle, SW_SHOWNORMAL) != 0;
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before this one find no stored object and get the default handling
    // below.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFullDpiSupportIfAvailable(window);
        self->_windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so the TearDown call below does not destroy a window that is already
        // going away.
        _windowHandle = nullptr;
        TearDown();
        // The quit message makes GetMessageW return 0, which ends the program's message loop.
        if (_quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (_childWindow) {
            const RECT frame = ClientRect();
            MoveWindow(_childWindow, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Hands keyboard input to the embedded view instead of leaving it with the frame.
        if (_childWindow)
            SetFocus(_childWindow);
        return 0;
    case WM_DPICHANGED: {
        // Windows supplies a rectangle already scaled for the new DPI; the resulting WM_SIZE then
        // resizes the child.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Hook for derived classes, called once the window handle exists; false makes OpenWindow fail.
bool Win32Window::AfterCreate()
{
    return true;
}

// Overrides must tolerate repeated calls and calls made before any window was opened.
void Win32Window::BeforeDestroy() {}
