/*
 * Helpers for the Windows host: console output, command-line arguments, UTF-8 conversion and the
 * title bar theme. They keep no state of their own; the arguments pass through ToUtf8, and the
 * console set-up ends by telling the engine to pick up the new streams.
 */
#include "utils.h"

#include "engine_library.h"

#include <dwmapi.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

namespace {

// Not in every SDK's headers under this name; the value is fixed by Windows.
constexpr DWORD kUseImmersiveDarkMode = 20;

} // namespace

void AttachOrOpenConsole()
{
    // Fails when the process already has a console; its streams are then left alone.
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    // Called only once the engine is loaded: the entry function loads it before anything else.
    if (Engine().engineResyncOutputStreams)
        Engine().engineResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    // An argument that cannot be converted stays in the list as an empty text, so the others keep
    // their positions.
    for (int i = 1; i < count; ++i)
        result.push_back(ToUtf8(arguments[i]));
    // CommandLineToArgvW returns one block, so a single call frees the array and its strings.
    LocalFree(arguments);
    return result;
}

std::string ToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    const int measured =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // Passing -1 counts the terminating null as well: "é" measures 3, so length is 2.
    const int length = measured - 1;
    if (measured == 0 || length == 0)
        return {};
    std::string result(static_cast<size_t>(length), '\0');
    // The explicit input length leaves the terminator out, so the output fits the string exactly.
    const int converted =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
                            result.data(), length, nullptr, nullptr);
    if (converted == 0)
        return {};
    return result;
}

void ApplyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    // Without a readable setting the title bar keeps its current look.
    if (status != ERROR_SUCCESS)
        return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}
