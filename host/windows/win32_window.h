#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// A top-level window of the class HOST_RUNNER_WIN32_WINDOW that scales itself for the monitor's
// DPI and shows one child window as its content.
class Win32Window
{
public:
    struct Point
    {
        int32_t x = 0;
        int32_t y = 0;
    };
    struct Size
    {
        int32_t width = 0;
        int32_t height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window hidden; origin and size in 96-DPI units. True when the window
    // exists and AfterCreate agreed.
    bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);
    void TearDown();
    RECT ClientRect() const;
    void EmbedChild(HWND child);
    void SetQuitOnDestroy(bool quitOnDestroy);
    bool ShowNormal();

    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool AfterCreate();
    virtual void BeforeDestroy();

private:
    bool _quitOnDestroy = false;
    HWND _windowHandle = nullptr;
    HWND _childWindow = nullptr;
};
