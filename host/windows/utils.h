#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Opens a console of our own and points standard output and error at it (for a start under a
// debugger without a parent console).
void AttachOrOpenConsole();

// The program's command-line arguments without the program name, as UTF-8.
std::vector<std::string> CommandLineArgumentsUtf8();

// UTF-16 to UTF-8; null or text that cannot be converted gives an empty text.
std::string ToUtf8(const wchar_t* text);

// Dark or light title bar, as the user's app mode in the registry says.
void ApplyTitleBarTheme(HWND window);
