#pragma once

// The stand-ins' record: one line per call, appended to the file that TAVLO_STANDIN_LOG names
// (nothing is written when it is unset). Every module opens the file for each line, so the lines
// of the engine, the plug-ins and the window-manager stand-in interleave in call order.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace standin {

inline void logLine(const std::string& line)
{
#ifdef _WIN32
    const wchar_t* path = _wgetenv(L"TAVLO_STANDIN_LOG");
    FILE* file = path ? _wfopen(path, L"ab") : nullptr;
#else
    const char* path = std::getenv("TAVLO_STANDIN_LOG");
    FILE* file = path ? std::fopen(path, "ab") : nullptr;
#endif
    if (!file)
        return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

// A text argument as it arrived: quoted, with quotes, backslashes and control bytes escaped.
inline std::string quoted(const char* text)
{
    if (!text)
        return "null";
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

inline std::string pointer(const void* value)
{
    if (!value)
        return "null";
    char text[32];
    std::snprintf(text, sizeof(text), "%p", value);
    return text;
}

} // namespace standin
