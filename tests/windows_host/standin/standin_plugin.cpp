// A stand-in native plug-in: records that its registration entry was called, with the registrar's
// name as the engine reports it. Built once per plug-in with its entry name and library name.
#include "standin_log.h"
#include "tavlo_engine.h"

#ifdef _WIN32
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

#define STANDIN_TEXT_(x) #x
#define STANDIN_TEXT(x) STANDIN_TEXT_(x)

extern "C" STANDIN_EXPORT void TAVLO_STANDIN_ENTRY(TavloPluginRegistrarRef registrar)
{
    standin::logLine(std::string("plugin ") + STANDIN_TEXT(TAVLO_STANDIN_ENTRY) +
                     " library=" TAVLO_STANDIN_LIBRARY " registrar=" + standin::pointer(registrar));
    const char* name = TavloPluginRegistrarGetName(registrar);
    standin::logLine(std::string("plugin ") + STANDIN_TEXT(TAVLO_STANDIN_ENTRY) +
                     " registrar_name=" + standin::quoted(name));
}
