// The once-per-run update check against the fake shop server on loopback, with the real prompt
// on the offscreen platform and a fake URL launcher.
#include "await.h"
#include "fake_shop_server.h"
#include "messenger.h"
#include "screens/login_screen.h"
#include "screens/update_prompt.h"
#include "services/api_config.h"
#include "services/app_translations.h"
#include "services/sync_service.h"
#include "services/update_service.h"
#include "temp_env.h"
#include "test_access.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using tavlo::platform::Messenger;

namespace {

// A Qt message handler is a plain function and cannot capture a fixture, so the lines are kept at
// namespace level and cleared in SetUp.
QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logLines.append(message);
}

// Only messages that begin with the prefix count, so unrelated log output cannot disturb the
// tests.
QStringList skippedLines()
{
    return logLines.filter(QRegularExpression(QStringLiteral("^UPDATE CHECK SKIPPED: ")));
}

// Joins the update check to a fake server, a visible host widget and a launcher that only records
// addresses. The check keeps its state for the whole process, so it is reset before and after each
// test.
class UpdateTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        // The server has to listen before its base URL is handed to the environment, because the
        // port is chosen when it starts.
        ASSERT_TRUE(server.listen());
        setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        SyncService::instance().setTimeScale(1.0);
        UpdateServiceTestAccess::reset();
        UpdateService::setPrompt(&UpdatePrompt::present);
        // The running version that every test with this fixture compares against.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.9"));
        // The handler captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        Messenger::instance().setHandler(
            QString::fromLatin1(UpdateService::launcherChannel),
            [this](QString method, QVariantMap args) { return launch(method, args); });
        logLines.clear();
        previousHandler = qInstallMessageHandler(collectLog);
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
    }

    void TearDown() override
    {
        // The widgets go first, while the launcher and the log handler they might still reach are
        // in place.
        host.reset();
        qInstallMessageHandler(previousHandler);
        Messenger::instance().removeHandler(QString::fromLatin1(UpdateService::launcherChannel));
        QCoreApplication::setApplicationVersion(QString());
        SyncService::instance().setTimeScale(1.0);
        UpdateServiceTestAccess::reset();
        resetEnv();
        TempEnvTest::TearDown();
    }

    // Takes the place of the platform's launcher: it notes the address and reports success. The
    // arguments are taken by value so that the coroutine frame owns them.
    QCoro::Task<QVariant> launch(QString method, QVariantMap args)
    {
        EXPECT_EQ(method, QStringLiteral("launch"));
        launched.append(args.value(QStringLiteral("url")).toString());
        co_return QVariant(true);
    }

    // Searches again on each call and gives null when no prompt exists, which lets the tests wait
    // for its removal as well as its arrival.
    UpdatePrompt* prompt() const { return host->findChild<UpdatePrompt*>(); }
    bool waitForPrompt() const
    {
        return waitUntil([this] { return prompt() && prompt()->isVisible(); });
    }
    // Needs an existing prompt. A missing label gives an empty string, so the comparison fails
    // instead of crashing.
    QString labelText(const char* name) const
    {
        auto* label = prompt()->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    FakeShopServer server;
    std::unique_ptr<QWidget> host;
    QStringList launched;
    // Null until SetUp has installed the collector. TearDown also runs after a failed SetUp, and
    // installing null then brings back Qt's default handler.
    QtMessageHandler previousHandler = nullptr;
};

TEST(UpdateVersions, ComparesPieceByPieceIgnoringBuildNumbers)
{
    struct Case
    {
        const char* latest;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.2.10", "1.2.9", true}, {"1.2.9", "1.2.10", false},    {"1.2.0", "1.2", false},
        {"1.2", "1.2.0", false},   {"1.2.0+9", "1.2.0+7", false}, {"v1.3", "1.2.5", true},
        {"1.2.1", "1.2", true},    {"2", "1.9.9", true},          {"1.2.5", "1.2.5-beta", false},
        {"", "1.0", false},        {"1.0.0.1", "1.0", true},      {"10.0", "9.99", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            UpdateServiceTestAccess::isNewer(QString::fromLatin1(c.latest), QString::fromLatin1(c.current)),
            c.newer)
            << c.latest << " vs " << c.current;
}

TEST_F(UpdateTest, NewerVersionPromptsAndUpdateNowOpensTheDownloadPage)
{
    struct Case
    {
        QString downloadUrl;
        QString opened;
    };
    // An address is opened as given, with outer blanks trimmed, or replaced by the default page
    // when the server sends none.
    const Case cases[] = {
        {QStringLiteral("https://downloads.example.test/tavlo"),
         QStringLiteral("https://downloads.example.test/tavlo")},
        {QStringLiteral("  https://downloads.example.test/x  "),
         QStringLiteral("https://downloads.example.test/x")},
        {QString(), UpdateService::defaultDownloadUrl()},
    };
    for (const Case& c : cases) {
        // Without the reset the second case would send nothing, since the check runs once per
        // process.
        UpdateServiceTestAccess::reset();
        launched.clear();
        server.clearRequests();
        // The blanks around the version are deliberate; the label further down expects it without
        // them.
        server.setLatestVersion(QStringLiteral(" 1.2.10 "), c.downloadUrl);

        // The check ends only after the prompt is answered, and the answer comes from this same
        // thread, so it is started here and awaited after the click.
        QCoro::Task<> check = UpdateService::checkOnLaunch(host.get());
        ASSERT_TRUE(waitForPrompt()) << c.downloadUrl.toStdString();
        EXPECT_EQ(prompt()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                  tr_(QStringLiteral("update_available_title")));
        EXPECT_EQ(labelText("updateMessage"), tr_(QStringLiteral("update_available_message")));
        EXPECT_EQ(labelText("currentVersion"), QStringLiteral("Your version: v1.2.9"));
        EXPECT_EQ(labelText("latestVersion"), QStringLiteral("New version: v1.2.10"));
        // Showing the prompt alone must not open the page.
        EXPECT_TRUE(launched.isEmpty());

        prompt()->findChild<QPushButton*>(QStringLiteral("updateNowButton"))->click();
        await(std::move(check));
        EXPECT_EQ(launched, QStringList{c.opened});
        // The prompt may be deleted a little after the check ends, so its absence is waited for.
        EXPECT_TRUE(waitUntil([this] { return prompt() == nullptr; }));
    }

    // The request: the server frame with the API key, no sign-in, an empty object as body.
    const auto requests = server.requests(QStringLiteral("app_version.php"));
    // The requests are cleared in each pass, so this one belongs to the last case.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].header("X-Api-Key"), server.apiKey().toUtf8());
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[0].body, QByteArray("{}"));
    EXPECT_TRUE(skippedLines().isEmpty());
}

TEST_F(UpdateTest, LaterClosesThePromptWithoutOpeningAnything)
{
    server.setLatestVersion(QStringLiteral("1.3.0"), QStringLiteral("https://downloads.example.test/tavlo"));
    QCoro::Task<> check = UpdateService::checkOnLaunch(host.get());
    ASSERT_TRUE(waitForPrompt());
    prompt()->findChild<QPushButton*>(QStringLiteral("updateLaterButton"))->click();
    // Once the check has ended, no launch can follow, which makes the empty list below conclusive.
    await(std::move(check));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(waitUntil([this] { return prompt() == nullptr; }));
}

TEST_F(UpdateTest, SameOrOlderVersionShowsNothing)
{
    // None of these is newer than 1.2.9: "1.2.9+5" differs only in its build number, "v1.2.9" only
    // in its prefix, and an empty or blank version counts as no offer.
    const char* versions[] = {"1.2.9", "1.2.8", "1.2.9+5", "v1.2.9", "", "   "};
    for (const char* version : versions) {
        UpdateServiceTestAccess::reset();
        server.clearRequests();
        server.setLatestVersion(QString::fromLatin1(version));
        await(UpdateService::checkOnLaunch(host.get()));
        // The one request shows that the version comparison kept the prompt away, not a check that
        // never ran.
        EXPECT_EQ(server.requestCount(QStringLiteral("app_version.php")), 1) << version;
        EXPECT_EQ(prompt(), nullptr) << version;
    }
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(skippedLines().isEmpty());
}

TEST_F(UpdateTest, MissingApiKeyIsLoggedAndNothingIsSent)
{
    // Replaces the environment from SetUp with one that has no API_KEY.
    setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()}});
    // High enough to bring up a prompt if the check went ahead after all.
    server.setLatestVersion(QStringLiteral("9.0.0"));
    await(UpdateService::checkOnLaunch(host.get()));
    // Has to stop the test on a mismatch, because the next line reads the first entry.
    ASSERT_EQ(skippedLines().size(), 1);
    EXPECT_TRUE(skippedLines()[0].contains(QStringLiteral("API_KEY"))) << skippedLines()[0].toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(prompt(), nullptr);
}

TEST_F(UpdateTest, ServerFailuresAreOnlyLoggedAndTheCheckRunsOncePerProcess)
{
    // Each case sets up one failure and says whether it should leave a log line.
    struct Case
    {
        const char* name;
        std::function<void(FakeShopServer&)> arrange;
        bool logged;
    };
    const Case cases[] = {
        {"not JSON",
         [](FakeShopServer& s) {
             s.injectFault(QStringLiteral("app_version.php"), FakeShopServer::Fault::html());
         },
         true},
        {"no answer in time",
         [](FakeShopServer& s) {
             // Time limits shrink to a hundredth, so one of 30 s becomes 300 ms and the answer
             // after 2 s comes too late.
             SyncService::instance().setTimeScale(0.01);
             s.injectFault(QStringLiteral("app_version.php"), FakeShopServer::Fault::delayed(2s));
         },
         true},
        {"ok false",
         [](FakeShopServer& s) {
             // A refusal is still a well-formed answer, so unlike the other cases it leaves no log
             // line.
             s.injectFault(QStringLiteral("app_version.php"),
                           FakeShopServer::Fault::rejected(QStringLiteral("maintenance")));
         },
         false},
        // Last: the server stays down.
        {"server down", [](FakeShopServer& s) { s.close(); }, true},
    };
    for (const Case& c : cases) {
        UpdateServiceTestAccess::reset();
        logLines.clear();
        server.clearFaults();
        server.setLatestVersion(QStringLiteral("9.0.0"));
        c.arrange(server);

        await(UpdateService::checkOnLaunch(host.get()));
        // Undoes the short limits of the timeout case before anything else runs.
        SyncService::instance().setTimeScale(1.0);
        EXPECT_EQ(skippedLines().size(), c.logged ? 1 : 0) << c.name;
        EXPECT_EQ(prompt(), nullptr) << c.name;

        // Not again in this run, even though the server would now offer an update.
        server.clearFaults();
        server.clearRequests();
        // There is no reset between the two checks, so this one has to end without a request. A
        // failed check uses up the one allowed per process just as a successful one does.
        await(UpdateService::checkOnLaunch(host.get()));
        EXPECT_TRUE(server.requests().isEmpty()) << c.name;
        EXPECT_EQ(prompt(), nullptr) << c.name;
    }
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(UpdateTest, NoPromptOnceTheScreenIsGone)
{
    server.setLatestVersion(QStringLiteral("9.0.0"));
    // The delay keeps the request open long enough for the screen to be deleted before the answer
    // arrives.
    server.injectFault(QStringLiteral("app_version.php"), FakeShopServer::Fault::delayed(150ms));
    auto* screen = new QWidget(host.get());
    screen->show();
    QCoro::Task<> check = UpdateService::checkOnLaunch(screen);
    // The check was given a plain pointer to this widget and has to notice by itself that it is
    // gone.
    delete screen;
    await(std::move(check));
    // Searched from the host, which outlives the screen, so a prompt placed elsewhere in the
    // window would be found too.
    EXPECT_EQ(host->findChild<UpdatePrompt*>(), nullptr);
    // Proves that the check had reached the server and was not simply dropped before sending.
    EXPECT_EQ(server.requestCount(QStringLiteral("app_version.php")), 1);
}

TEST_F(UpdateTest, TheLoginScreenStartsTheCheckWhenShown)
{
    server.setLatestVersion(QStringLiteral("1.3.0"));
    // Owned by the host, so TearDown deletes it. The screen starts the check itself, which leaves
    // the test no task to await; it can only watch for the prompt.
    auto* login = new LoginScreen(host.get());
    login->resize(host->size());
    login->show();
    // The prompt is a layer inside the window, over the screen.
    ASSERT_TRUE(waitUntil([this] { return prompt() != nullptr; }));
    EXPECT_EQ(server.requestCount(QStringLiteral("app_version.php")), 1);
    // Answering the prompt lets the check finish before the fixture is taken down.
    prompt()->findChild<QPushButton*>(QStringLiteral("updateLaterButton"))->click();
    EXPECT_TRUE(waitUntil([this] { return prompt() == nullptr; }));
    EXPECT_TRUE(launched.isEmpty());
}

} // namespace
