/*
 * Starts the application inside a host window through its C entry point, with an empty .env file.
 * The problem must appear in that window, and closing the window must end the event loop with code
 * 1.
 */
#include "await.h"
#include "services/api_config.h"
#include "services/app_translations.h"
#include "tavlo_app_entry.h"
#include "temp_env.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

extern "C" void tavlo_app_main(const TavloAppStartup* startup);

namespace {

class StartupTest : public TempEnvTest
{
protected:
    void TearDown() override
    {
        // The application object outlives this test, so Qt's default is put back for the tests
        // that follow.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        resetEnv();
        TempEnvTest::TearDown();
    }
};

TEST_F(StartupTest, AnUnusableEnvIsShownInTheWindowAndClosingItEndsWithAFailure)
{
    QTemporaryDir assets;
    QFile env(assets.filePath(QStringLiteral(".env")));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly)); // empty
    env.close();

    QWidget window;
    new QVBoxLayout(&window);
    window.resize(600, 400);
    window.show();
    // The startup struct holds a bare pointer into these bytes, so they must live as long as it is
    // used.
    const QByteArray folder = assets.path().toUtf8();
    const TavloAppStartup startup{&window, folder.constData(), 0, nullptr};
    tavlo_app_main(&startup);

    QLabel* problem = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (problem = window.findChild<QLabel*>(QStringLiteral("startupProblem"))); }));
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("The configuration file .env cannot be used")))
        << problem->text().toStdString();
    EXPECT_TRUE(problem->text().contains(QStringLiteral("empty"))) << problem->text().toStdString();

    // The program's loop ends with a failure code once the window is closed.
    QEventLoop loop;
    // Queued so that the window closes inside loop.exec(); an exit asked for before the loop runs
    // would not end it.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    EXPECT_EQ(loop.exec(), 1);
}

} // namespace
