/*
 * Starts the app inside a host view and keeps its root widget in step with the settings. Control
 * enters at tavlo_app_main, which sets the asset root and launches runMain; that awaits
 * tavlo::main, which checks SQLite and the database folder, loads the configuration and the
 * settings, and then builds the root view. The order matters, because the root view reads the
 * settings while it is being constructed. A std::exception from these steps ends in runMain, which
 * logs it and puts the reason in the view.
 */
#include "main.h"

#include "screens/login_screen.h"
#include "services/api_config.h"
#include "services/app_paths.h"
#include "services/app_translations.h"
#include "services/asset_bundle.h"
#include "services/errors.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "tavlo_app_entry.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <sqlite3.h>

Page* createLoginPage()
{
    return new LoginScreen;
}

TavloPosApp::TavloPosApp(QWidget* parent) : QWidget(parent), _navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("tavloPosApp"));
    setWindowTitle(title());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    setNavigatorKey(_navigator);

    SettingsService::isDarkModeNotifier().listen(this, [this](bool) { rebuild(); });
    SettingsService::languageNotifier().listen(this, [this](const QString&) { rebuild(); });
    // rebuild() does not read the currency itself; the call is made for the pages, which its last
    // step rebuilds.
    SettingsService::currencyNotifier().listen(this, [this](const QString&) { rebuild(); });
    rebuild();
    // Pushed last, so the first page is built with the navigator key registered and the theme and
    // text direction already set by rebuild().
    _navigator->pushReplacement(createLoginPage());
}

TavloPosApp::~TavloPosApp() = default;

void TavloPosApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The application title goes on the window that hosts the root view.
    window()->setWindowTitle(title());
}

void TavloPosApp::rebuild()
{
    Theme::apply(SettingsService::isDarkModeNotifier().value());
    const auto direction =
        SettingsService::language() == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
    // The application-wide direction also reaches windows outside this widget's tree, such as
    // dialogs. Both settings come before rebuildAll(), so the pages are rebuilt against the new
    // direction.
    QGuiApplication::setLayoutDirection(direction);
    setLayoutDirection(direction);
    _navigator->rebuildAll();
}

namespace tavlo {

namespace {
void prepareSqlite()
{
    // An in-memory database tries the library without touching the disk. The handle is closed
    // before the result is judged, because SQLite can hand one back even when opening fails, and
    // closing null does nothing.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(":memory:", &db);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw StateError(QStringLiteral("SQLite cannot open a database"));
}

void prepareDatabasesFolder()
{
    const QString folder = AppPaths::databasesFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw StateError(QStringLiteral("No application-support folder for the database"));
}
} // namespace

QCoro::Task<> main(QWidget* view)
{
    // Becomes null if the view is destroyed during one of the awaits below, which is why it is
    // tested again before the root view is built.
    QPointer<QWidget> host(view);
    prepareSqlite();
    prepareDatabasesFolder();
    try {
        co_await loadEnv();
    } catch (const std::exception& e) {
        // The type decides what the user reads: runMain shows the message of a LocalDataError as
        // it is, but wraps other exceptions in the startup_failed text.
        throw LocalDataError(tr_(QStringLiteral("env_unusable")).arg(QString::fromUtf8(e.what())));
    }
    co_await SettingsService::init();
    // Not awaited: a shop and token stored by an earlier sign-in start the sync on their own.
    SyncService::instance().initAutoSync();
    if (!host)
        co_return;
    auto* root = new TavloPosApp(host);
    if (host->layout())
        host->layout()->addWidget(root);
    root->show();
}

} // namespace tavlo

namespace {

// Ends the program with a failure code when the window of a failed start is closed.
class FailedStartCloser : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            QCoreApplication::exit(1);
        return QObject::eventFilter(watched, event);
    }
};

// A start that failed says why in the window itself, not only on standard error, and the
// program then ends with a failure code once the window is closed.
void showStartupProblem(QWidget* view, const QString& text)
{
    if (!view)
        return;
    auto* label = new QLabel(text, view);
    label->setObjectName(QStringLiteral("startupProblem"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(24);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!view->layout())
        new QVBoxLayout(view);
    view->layout()->addWidget(label);
    label->show();
    // Otherwise Qt would quit by itself with code 0 when the window closes, competing with the
    // exit code 1 of FailedStartCloser.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The close event goes to the top-level window, which need not be the view itself. The view
    // owns the filter.
    view->window()->installEventFilter(new FailedStartCloser(view));
}

QCoro::Task<> runMain(QWidget* view)
{
    QPointer<QWidget> host(view);
    try {
        co_await tavlo::main(view);
    } catch (const LocalDataError& e) {
        qCritical().noquote() << "STARTUP FAILED:" << e.what();
        showStartupProblem(host, e.message());
    } catch (const std::exception& e) {
        qCritical().noquote() << "STARTUP FAILED:" << e.what();
        showStartupProblem(host, tr_(QStringLiteral("startup_failed")).arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void tavlo_app_main(const TavloAppStartup* startup)
{
    AssetBundle::setRoot(QString::fromUtf8(startup->asset_folder));
    // The task is dropped on purpose: a QCoro task starts running when called and carries on
    // without its handle. This function can therefore return while the start-up is still waiting.
    runMain(static_cast<QWidget*>(startup->view));
}
