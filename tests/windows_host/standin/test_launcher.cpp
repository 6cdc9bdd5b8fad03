// Starts a program the way the host tests need and ends with that program's exit code:
//   tavlo_test_launcher.exe --debug|--plain PROGRAM [ARGUMENT...]
//   tavlo_test_launcher.exe --version-info PROGRAM   (prints the version block's entries)
// --debug runs it under this process as its debugger, as a developer's debugger would. An argument
// "{lone-surrogate}" becomes a lone UTF-16 surrogate, which no UTF-8 text can carry. A GUI program
// itself, so the program it starts has no parent console to attach to.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every entry of the version block, one "translation name=value" line each, as Windows reads them.
int PrintVersionInfo(const std::wstring& program)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data()))
        return 5;
    struct Translation
    {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(Translation))
        return 6;
    wchar_t prefix[64];
    swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    std::printf("translation=%04x%04x\n", translations[0].language, translations[0].codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        UINT valueLength = 0;
        if (VerQueryValueW(block.data(), (std::wstring(prefix) + name).c_str(),
                           reinterpret_cast<void**>(&value), &valueLength))
            std::printf("%ls=%ls\n", name, value);
    }
    return 0;
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3)
        return 2;
    const std::wstring mode = arguments[1];
    const bool debug = mode == L"--debug";
    const std::wstring program = arguments[2];
    if (mode == L"--version-info") {
        LocalFree(arguments);
        return PrintVersionInfo(program);
    }
    std::wstring commandLine = L"\"" + program + L"\"";
    for (int i = 3; i < count; ++i) {
        std::wstring argument = arguments[i];
        if (argument == L"{lone-surrogate}")
            argument = std::wstring(1, static_cast<wchar_t>(0xD800));
        if (argument.find(L' ') != std::wstring::npos)
            argument = L"\"" + argument + L"\"";
        commandLine += L" " + argument;
    }
    LocalFree(arguments);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        debug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &startup, &process))
        return 3;
    if (!debug) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 4;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(exitCode);
    }
    DWORD exitCode = 4;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE))
            break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case EXCEPTION_DEBUG_EVENT:
            // Only the initial breakpoint is ours; every other exception is the program's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
