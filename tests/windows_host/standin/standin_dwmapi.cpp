// Stands in for the system's dwmapi.dll beside the program under test (Wine loads it when told to
// prefer native DLLs), so the title-bar attribute the host sets can be read back.
#include "standin_log.h"

#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    char line[160];
    const unsigned long shown = value && size == sizeof(DWORD) ? *static_cast<const DWORD*>(value) : 0ul;
    std::snprintf(line, sizeof(line), "DwmSetWindowAttribute window=%s attribute=%lu value=%lu size=%lu",
                  standin::pointer(window).c_str(), static_cast<unsigned long>(attribute), shown,
                  static_cast<unsigned long>(size));
    standin::logLine(line);
    return S_OK;
}
