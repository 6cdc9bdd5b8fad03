// The engine over Qt Widgets: a view widget that hosts the app's root view, the app library loaded
// from the data folder, and the frame, DPI, font and plug-in calls the host makes.
#include "tavlo_engine.h"

#include "messenger.h"
#include "tavlo_app_entry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>

#include <shellscalingapi.h>
#endif

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TavloPluginRegistrar_
{
    std::string name;
};

struct TavloEngine_
{
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::string entryPoint;
    std::vector<std::string> arguments;
    std::unique_ptr<QLibrary> appLibrary;
    std::map<std::string, std::unique_ptr<TavloPluginRegistrar_>> registrars;
    TavloFrameCallback frameCallback = nullptr;
    void* frameUserData = nullptr;
    bool frameScheduled = false;
};

struct TavloView_
{
    QPointer<QWidget> widget;
};

struct TavloViewController_
{
    std::unique_ptr<TavloEngine_> engine;
    TavloView_ view;
};

namespace {

QString resolveAgainstProgram(const std::string& path)
{
    const QString p = QString::fromStdString(path);
    if (p.isEmpty() || QDir::isAbsolutePath(p))
        return p;
    // The data folder lives beside the program, wherever it is started from.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(p);
}

bool startApp(TavloViewController_* controller)
{
    TavloEngine_& engine = *controller->engine;
    const QString libraryPath = resolveAgainstProgram(engine.appLibraryPath);
    engine.appLibrary = std::make_unique<QLibrary>(libraryPath);
    if (!engine.appLibrary->load()) {
        qCritical().noquote() << "ENGINE: cannot load app library" << libraryPath << "-"
                              << engine.appLibrary->errorString();
        return false;
    }
    const QByteArray symbol = engine.entryPoint.empty() ? QByteArray(TAVLO_APP_DEFAULT_ENTRY)
                                                        : QByteArray(engine.entryPoint.c_str());
    auto entry = reinterpret_cast<TavloAppEntry>(engine.appLibrary->resolve(symbol.constData()));
    if (!entry) {
        qCritical().noquote() << "ENGINE: app library has no entry point" << symbol;
        return false;
    }
    const QByteArray assets = resolveAgainstProgram(engine.assetsPath).toUtf8();
    std::vector<const char*> argv;
    for (const auto& a : engine.arguments)
        argv.push_back(a.c_str());
    const TavloAppStartup startup{controller->view.widget.data(), assets.constData(),
                                  static_cast<int>(argv.size()), argv.data()};
    entry(&startup);
    return true;
}

} // namespace

extern "C" {

TavloViewControllerRef TavloViewControllerCreate(int width, int height,
                                                 const TavloEngineProperties* properties)
{
#ifdef _WIN32
    // The Win32 host runs its own message loop and makes no application object; Qt's event
    // dispatcher on Windows is driven by that same thread message queue.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tavlopos";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
#endif
    if (!properties || !QCoreApplication::instance())
        return nullptr;
    auto controller = std::make_unique<TavloViewController_>();
    controller->engine = std::make_unique<TavloEngine_>();
    auto& engine = *controller->engine;
    engine.assetsPath = properties->assets_path ? properties->assets_path : "";
    engine.icuDataPath = properties->icu_data_path ? properties->icu_data_path : "";
    engine.appLibraryPath = properties->app_library_path ? properties->app_library_path : "";
    engine.entryPoint = properties->entry_point ? properties->entry_point : "";
    for (int i = 0; i < properties->argc; ++i)
        engine.arguments.emplace_back(properties->argv[i] ? properties->argv[i] : "");

    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("TavloView"));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    widget->resize(width, height);
    controller->view.widget = widget;

    if (!startApp(controller.get())) {
        delete widget;
        return nullptr;
    }
    return controller.release();
}

void TavloViewControllerDestroy(TavloViewControllerRef controller)
{
    if (!controller)
        return;
    // The view goes first: the app's widgets live in it and their code lives in the app library.
    delete controller->view.widget.data();
    delete controller;
}

TavloEngineRef TavloViewControllerGetEngine(TavloViewControllerRef controller)
{
    return controller ? controller->engine.get() : nullptr;
}

TavloViewRef TavloViewControllerGetView(TavloViewControllerRef controller)
{
    return controller && controller->view.widget ? &controller->view : nullptr;
}

void* TavloViewGetNativeWindow(TavloViewRef view)
{
    if (!view || !view->widget)
        return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(view->widget->winId());
#else
    return view->widget.data();
#endif
}

void TavloViewControllerForceRedraw(TavloViewControllerRef controller)
{
    if (!controller || !controller->view.widget)
        return;
    TavloEngine_* engine = controller->engine.get();
    QPointer<QWidget> widget = controller->view.widget;
    if (engine->frameScheduled)
        return;
    engine->frameScheduled = true;
    // A hidden window does not paint, so a frame is drawn into an image; then the host may show it.
    QTimer::singleShot(0, widget, [engine, widget] {
        engine->frameScheduled = false;
        if (!widget)
            return;
        QImage frame(widget->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        widget->render(&frame);
        if (auto callback = std::exchange(engine->frameCallback, nullptr))
            callback(engine->frameUserData);
    });
}

bool TavloViewControllerHandleTopLevelWindowMessage(TavloViewControllerRef, void*, uint32_t, uintptr_t,
                                                    intptr_t, intptr_t*)
{
    // The view is a window of its own and gets its messages directly; nothing of the top-level
    // window needs the engine.
    return false;
}

void TavloEngineSetNextFrameCallback(TavloEngineRef engine, TavloFrameCallback callback, void* user_data)
{
    if (!engine)
        return;
    engine->frameCallback = callback;
    engine->frameUserData = user_data;
}

void TavloEngineReloadSystemFonts(TavloEngineRef)
{
    // Qt's font database follows the system configuration; nothing is cached on our side.
}

TavloPluginRegistrarRef TavloEngineGetRegistrarForPlugin(TavloEngineRef engine, const char* plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    auto& slot = engine->registrars[plugin_name];
    if (!slot)
        slot = std::make_unique<TavloPluginRegistrar_>(TavloPluginRegistrar_{plugin_name});
    return slot.get();
}

void* TavloPluginRegistrarGetMessenger(TavloPluginRegistrarRef registrar)
{
    return registrar ? &tavlo::platform::Messenger::instance() : nullptr;
}

const char* TavloPluginRegistrarGetName(TavloPluginRegistrarRef registrar)
{
    return registrar ? registrar->name.c_str() : "";
}

uint32_t TavloGetDpiForMonitor(void* monitor)
{
#ifdef _WIN32
    // The Win32 host asks before any Qt screen exists, so the monitor is asked directly.
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (monitor && GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) == S_OK)
        return dpiX;
    return 96;
#else
    QScreen* screen = static_cast<QScreen*>(monitor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return static_cast<uint32_t>(screen->logicalDotsPerInch() + 0.5);
#endif
}

void TavloEngineResyncOutputStreams(void)
{
    std::ios::sync_with_stdio(true);
    std::fflush(stdout);
    std::fflush(stderr);
}

} // extern "C"
