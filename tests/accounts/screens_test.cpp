// The login and sign-up screens in the real root view (offscreen), through the fake shop server
// and a real database file.
#include "accounts_fixture.h"

#include "main.h"
#include "screens/login_screen.h"
#include "screens/registration_screen.h"
#include "services/app_translations.h"
#include "services/preferences.h"
#include "services/session_service.h"
#include "widgets/busy_button.h"
#include "widgets/navigator.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Fault = FakeShopServer::Fault;

// Runs the screens' actions as their buttons would.
class AccountScreensTestAccess
{
public:
    // Returns the action's task, so a test can await the end of an attempt that stays on the page,
    // where there is no page change to wait for.
    static QCoro::Task<> handleLogin(LoginScreen* screen) { return screen->_handleLogin(); }
    static QCoro::Task<> handleSignUp(RegistrationScreen* screen) { return screen->_handleSignUp(); }
};

namespace {

// The shop, user and password that the tests type into the forms and also give to the server or
// the local database, so both sides agree unless a test changes one on purpose.
const QString shop = QStringLiteral("12345");
const QString owner = QStringLiteral("owner");
const QString ownerPassword = QStringLiteral("secret1");

// Tests look up widgets by object name on the page the navigator currently shows, so the same
// helpers serve both screens and follow every page change.
class ScreensTest : public AccountsTest
{
protected:
    void SetUp() override
    {
        // The base comes first: the root view opens the login screen at once, and by then the
        // configuration, the server and the credential store have to be in place.
        AccountsTest::SetUp();
        root = std::make_unique<TavloPosApp>();
        root->resize(1000, 760);
        root->show();
    }

    void TearDown() override
    {
        // The view goes before the base closes the database and resets the sync service, so no
        // screen is left that could still use them.
        root.reset();
        AccountsTest::TearDown();
    }

    Navigator* nav() const { return root->navigator(); }
    QString pageName() const { return nav()->currentPage()->objectName(); }

    // Searches only the current page, because the login and sign-up screens share names such as
    // "shopIdField". A missing widget is recorded as a failure under its name and null is
    // returned.
    template <typename T>
    T* field(const char* name) const
    {
        T* widget = nav()->currentPage()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* edit(const char* name) const { return field<QLineEdit>(name); }

    // Clears the line first, since a field keeps its text between attempts, and then sends real
    // key events so that the field sees the text as typed.
    void type(const char* name, const QString& text) const
    {
        QLineEdit* line = edit(name);
        line->clear();
        QTest::keyClicks(line, text);
    }

    // Shown messages of fields (their error labels), by object name.
    QStringList visibleErrors() const
    {
        // isHidden() looks at the label's own state and not at whether its window is on screen.
        // Each entry reads "name=text", for example "shopIdError=" followed by the message.
        QStringList shown;
        for (QLabel* label : nav()->currentPage()->findChildren<QLabel*>()) {
            if (label->objectName().endsWith(QLatin1String("Error")) && !label->isHidden())
                shown << label->objectName() + QLatin1Char('=') + label->text();
        }
        // Sorted by name, so expectations do not depend on the order in which the page created its
        // labels.
        shown.sort();
        return shown;
    }

    // The text of the newest snack bar.
    QString snackBar() const
    {
        // Searched from the root and not from the page, because a message can outlive the page
        // that raised it, as after a sign-up. With no bar at all the result is an empty string.
        const auto bars = root->findChildren<QWidget*>(QStringLiteral("snackBar"));
        if (bars.isEmpty())
            return {};
        return bars.last()->findChild<QLabel*>(QStringLiteral("feedbackText"))->text();
    }

    // Presses the widget and waits until the navigator shows another page.
    void pressAndWaitForPage(QWidget* widget, bool enter = false)
    {
        // The wait begins before the press: a page change during the handling of the click would
        // otherwise be missed. After ten seconds it gives up with an empty result, which the
        // assertion turns into a failure.
        auto changed = qCoro(nav(), &Navigator::pageChanged, 10s);
        if (enter)
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::mouseClick(widget, Qt::LeftButton);
        ASSERT_TRUE(await(std::move(changed)).has_value()) << "no page change";
    }

    // Null when the current page is not a login screen.
    LoginScreen* login() const { return qobject_cast<LoginScreen*>(nav()->currentPage()); }
    RegistrationScreen* registration() const
    {
        // Null on other pages, which the teardown of the sign-up tests uses to see whether the
        // page is still open.
        return qobject_cast<RegistrationScreen*>(nav()->currentPage());
    }

    void fillLogin(const QString& shopId, const QString& user, const QString& password)
    {
        type("shopIdField", shopId);
        type("usernameField", user);
        type("passwordField", password);
    }

    // Registers the shop in the local database only. The fake server does not know it until a test
    // calls addShop.
    void givenLocalShop()
    {
        ASSERT_EQ(await(DatabaseHelper::instance().registerShop(shop, owner, QStringLiteral("0170"),
                                                                ownerPassword)),
                  std::nullopt);
    }

    std::unique_ptr<TavloPosApp> root;
};

TEST_F(ScreensTest, NewShopSignsUpThenSignsIn)
{
    ASSERT_EQ(pageName(), QStringLiteral("loginScreen"));
    pressAndWaitForPage(field<QPushButton>("registerButton"));
    ASSERT_EQ(pageName(), QStringLiteral("registrationScreen"));

    // The blanks around the id have to be dropped: the server and the user row below are checked
    // against "12345".
    type("shopIdField", QStringLiteral("  12345 "));
    type("usernameField", owner);
    type("mobileField", QStringLiteral("0170"));
    type("passwordField", ownerPassword);
    pressAndWaitForPage(field<BusyButton>("signUpButton"));

    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));
    EXPECT_EQ(snackBar(), tr_(QStringLiteral("registration_success")));
    EXPECT_TRUE(server.hasShop(shop));
    // The sign-up leaves the shop on both sides, at the server and in the local database, together
    // with its first user and the permission rows.
    EXPECT_EQ(count(QStringLiteral("pos_shops")), 1);
    const auto users =
        rows(QStringLiteral("SELECT shop_id, username, role, first_name, mobile, is_active FROM pos_users"));
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].value(QStringLiteral("shop_id")), shop);
    EXPECT_EQ(users[0].value(QStringLiteral("role")), QStringLiteral("admin"));
    EXPECT_EQ(users[0].value(QStringLiteral("first_name")), QStringLiteral("Admin"));
    EXPECT_EQ(users[0].value(QStringLiteral("mobile")), QStringLiteral("0170"));
    EXPECT_EQ(count(QStringLiteral("pos_role_permissions")), 26);
    // Nothing of the sign-up is filled into the login form.
    EXPECT_TRUE(edit("shopIdField")->text().isEmpty());

    // The shop id and the user name are typed with stray blanks, and the session must still hold
    // the trimmed values.
    fillLogin(QStringLiteral(" 12345 "), QStringLiteral("owner "), ownerPassword);
    QTest::mouseClick(field<QCheckBox>("rememberBox"), Qt::LeftButton);
    // Signs in with the Return key in the password field instead of the button.
    pressAndWaitForPage(edit("passwordField"), true);

    EXPECT_EQ(pageName(), QStringLiteral("salesScreen"));
    // A depth of one means the sales screen has replaced the login screen, with no page beneath it
    // to go back to.
    EXPECT_EQ(nav()->depth(), 1);
    EXPECT_EQ(SessionService::currentShopId, shop);
    EXPECT_EQ(SessionService::currentUsername, owner);
    EXPECT_EQ(SessionService::currentRole, QStringLiteral("admin"));
    EXPECT_TRUE(storedToken(shop));
    EXPECT_EQ(Preferences::store().value(QStringLiteral("remember_shop_id")).toBool(), true);
    EXPECT_EQ(Preferences::store().value(QStringLiteral("remembered_shop_id")).toString(), shop);
}

TEST_F(ScreensTest, LoginValidationRefusesEmptyAndBlankIdentifiers)
{
    // One attempt: the texts to type and the exact list of error labels that must show afterwards.
    struct Case
    {
        QString shopId, user, password;
        QStringList errors;
    };
    const QString shopError = QStringLiteral("shopIdError=") + tr_(QStringLiteral("enter_shop_id"));
    const QString userError = QStringLiteral("usernameError=") + tr_(QStringLiteral("enter_username"));
    const QString passwordError = QStringLiteral("passwordError=") + tr_(QStringLiteral("enter_password"));
    // The expected errors stand in the sorted order of visibleErrors: password, shop, user. Blanks
    // alone count as empty for the shop id and the user name.
    const Case cases[] = {
        {{}, {}, {}, {passwordError, shopError, userError}},
        {QStringLiteral("   "), QStringLiteral("owner"), QStringLiteral("pw"), {shopError}},
        {shop, QStringLiteral("  "), QStringLiteral("pw"), {userError}},
        {shop, QStringLiteral("owner"), {}, {passwordError}},
    };
    // The cases share one form, so they also check that old errors go away: after the first case
    // shows three, the second must show only shopIdError.
    for (const Case& c : cases) {
        fillLogin(c.shopId, c.user, c.password);
        await(AccountScreensTestAccess::handleLogin(login()));
        EXPECT_EQ(visibleErrors(), c.errors) << c.shopId.toStdString() << "/" << c.user.toStdString();
    }
    // Validation ends the attempt before a request is sent.
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));
}

TEST_F(ScreensTest, ServerRefusalIsFinalEvenWhenTheLocalPasswordMatches)
{
    givenLocalShop();
    // The server has a different password from the local database, and the form gets the local
    // one. A sign-in that fell back to local users after a refusal would succeed here.
    server.addShop(shop, owner, QStringLiteral("0170"), QStringLiteral("changed-on-server"));
    fillLogin(shop, owner, ownerPassword);
    await(AccountScreensTestAccess::handleLogin(login()));
    EXPECT_EQ(snackBar(), tr_(QStringLiteral("server_user_mismatch")));
    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));
    EXPECT_EQ(SessionService::currentShopId, QString());
    // The button has to be released after a refusal, or the user could not try again.
    EXPECT_FALSE(field<BusyButton>("loginButton")->isBusy());

    // A refusal that carries its own text is shown word for word, not replaced by the general
    // mismatch message.
    server.injectFault(QStringLiteral("login.php"),
                       Fault::rejected(QStringLiteral("Too many attempts. Wait 5 minutes")));
    await(AccountScreensTestAccess::handleLogin(login()));
    EXPECT_EQ(snackBar(), QStringLiteral("Too many attempts. Wait 5 minutes"));
}

TEST_F(ScreensTest, UnreachableServerFallsBackToUsersOfThisDevice)
{
    givenLocalShop();
    // From here on requests find no server, which, unlike a refusal, lets the local users decide.
    server.close();

    fillLogin(shop, QStringLiteral("stranger"), ownerPassword);
    await(AccountScreensTestAccess::handleLogin(login()));
    EXPECT_EQ(snackBar(), tr_(QStringLiteral("login_failed")));
    // One blank after the right password must make it wrong: passwords are not trimmed, while shop
    // ids and user names are.
    fillLogin(shop, owner, ownerPassword + QLatin1Char(' '));
    await(AccountScreensTestAccess::handleLogin(login()));
    EXPECT_EQ(snackBar(), tr_(QStringLiteral("login_failed")));
    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));

    fillLogin(shop, owner, ownerPassword);
    pressAndWaitForPage(field<BusyButton>("loginButton"));
    EXPECT_EQ(pageName(), QStringLiteral("salesScreen"));
    EXPECT_EQ(SessionService::currentRole, QStringLiteral("admin"));
    // The offline sign-in is marked as still to be verified by the server, and there is no token
    // because no server issued one.
    EXPECT_TRUE(sync().hasPendingVerification());
    EXPECT_EQ(storedToken(shop), std::nullopt);
}

TEST_F(ScreensTest, RememberedShopIdIsRestoredAndOnlyASignInChangesIt)
{
    givenLocalShop();
    server.addShop(shop, owner, QStringLiteral("0170"), ownerPassword);
    QSettings& store = Preferences::store();
    // Written straight to the store, as an earlier sign-in with the box ticked would have left it.
    store.setValue(QStringLiteral("remember_shop_id"), true);
    store.setValue(QStringLiteral("remembered_shop_id"), shop);

    // The login screen from SetUp was built before these values were stored, so a new one has to
    // be created to read them.
    nav()->resetTo(new LoginScreen);
    EXPECT_EQ(edit("shopIdField")->text(), shop);
    EXPECT_TRUE(field<QCheckBox>("rememberBox")->isChecked());

    // Unticking alone stores nothing.
    QTest::mouseClick(field<QCheckBox>("rememberBox"), Qt::LeftButton);
    EXPECT_FALSE(field<QCheckBox>("rememberBox")->isChecked());
    // The new screen shows the stored flag again, so the click on the old one changed nothing in
    // the store.
    nav()->resetTo(new LoginScreen);
    EXPECT_TRUE(field<QCheckBox>("rememberBox")->isChecked());

    // Unticked and signed in: the remembered id is gone.
    QTest::mouseClick(field<QCheckBox>("rememberBox"), Qt::LeftButton);
    type("usernameField", owner);
    type("passwordField", ownerPassword);
    pressAndWaitForPage(field<BusyButton>("loginButton"));
    EXPECT_EQ(pageName(), QStringLiteral("salesScreen"));
    // The sign-in writes the flag as false and removes the id as well, so no stale id stays
    // behind.
    EXPECT_EQ(store.value(QStringLiteral("remember_shop_id")).toBool(), false);
    EXPECT_FALSE(store.contains(QStringLiteral("remembered_shop_id")));

    // The flag alone, with no id, leaves the field empty.
    store.setValue(QStringLiteral("remember_shop_id"), true);
    nav()->resetTo(new LoginScreen);
    EXPECT_TRUE(edit("shopIdField")->text().isEmpty());
    EXPECT_TRUE(field<QCheckBox>("rememberBox")->isChecked());
}

TEST_F(ScreensTest, SecondPressWhileSigningInDoesNothing)
{
    givenLocalShop();
    server.addShop(shop, owner, QStringLiteral("0170"), ownerPassword);
    // The delay of 300 ms on the first request keeps the sign-in running while the further presses
    // arrive.
    server.injectFault(QStringLiteral("shop_status.php"), Fault::delayed(300ms));
    fillLogin(shop, owner, ownerPassword);
    // Started before the first click, so the page change is caught whenever it comes.
    auto changed = qCoro(nav(), &Navigator::pageChanged, 10s);
    QTest::mouseClick(field<BusyButton>("loginButton"), Qt::LeftButton);
    EXPECT_TRUE(field<BusyButton>("loginButton")->isBusy());
    QTest::mouseClick(field<BusyButton>("loginButton"), Qt::LeftButton);
    // Return in the password field is a second way to start the action and must be ignored as well
    // while one is running.
    QTest::keyClick(edit("passwordField"), Qt::Key_Return);
    ASSERT_TRUE(await(std::move(changed)).has_value());
    EXPECT_EQ(pageName(), QStringLiteral("salesScreen"));
    // One request to each endpoint proves that the extra presses started nothing.
    EXPECT_EQ(server.requestCount(QStringLiteral("shop_status.php")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("login.php")), 1);
}

// The sign-up page is pushed over the login screen, so a successful sign-up closes it and shows
// the login screen again.
class RegistrationTest : public ScreensTest
{
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        // The push gives a task that ends when the page is closed. It is kept so that TearDown can
        // see it finish.
        _pushed.emplace(nav()->push(new RegistrationScreen));
    }

    void TearDown() override
    {
        // The login screen's push of this page ends when the page is closed.
        if (registration())
            nav()->pop();
        // The page is closed by now, by the sign-up itself or by the pop above; waiting while it
        // was still open would not end. This has to happen before the base destroys the root view.
        await(std::move(*_pushed));
        ScreensTest::TearDown();
    }

    // The user name is always the owner's, since the tests here vary only the other fields.
    void fill(const QString& shopId, const QString& password, const QString& mobile = QStringLiteral("0170"))
    {
        type("shopIdField", shopId);
        type("usernameField", owner);
        type("mobileField", mobile);
        type("passwordField", password);
    }

private:
    std::optional<QCoro::Task<QVariant>> _pushed;
};

TEST_F(RegistrationTest, ValidationCountsPasswordCharactersAsTyped)
{
    const QString shortPassword = QStringLiteral("passwordError=") + tr_(QStringLiteral("min_characters"));
    // Five characters, one too few: "secret" with its six passes below.
    fill(shop, QStringLiteral("12345"));
    await(AccountScreensTestAccess::handleSignUp(registration()));
    EXPECT_EQ(visibleErrors(), QStringList{shortPassword});
    // The password is long enough this time, so only the mobile number made of blanks is refused,
    // and the earlier password error must be gone.
    fill(shop, QStringLiteral("secret"), QStringLiteral("   "));
    await(AccountScreensTestAccess::handleSignUp(registration()));
    EXPECT_EQ(visibleErrors(),
              QStringList{QStringLiteral("mobileError=") + tr_(QStringLiteral("enter_mobile"))});
    EXPECT_EQ(server.requests().size(), 0);

    // Six blanks are six characters, and go to the server as typed.
    fill(shop, QStringLiteral("      "));
    await(AccountScreensTestAccess::handleSignUp(registration()));
    EXPECT_EQ(visibleErrors(), QStringList());
    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));
    // The recorded request holds all six blanks, so the password is neither trimmed nor taken for
    // empty on its way to the server.
    EXPECT_EQ(
        server.requests(QStringLiteral("register_shop.php")).value(0).json.value(QStringLiteral("password")),
        QJsonValue(QStringLiteral("      ")));
}

TEST_F(RegistrationTest, RefusalsWriteNothingLocally)
{
    // The request count tells how far a sign-up came: 0 when the shop_status.php step already
    // stopped it, 1 when register_shop.php was asked and refused.
    struct Case
    {
        const char* name;
        std::function<void(FakeShopServer&)> given;
        QString message;
        int registerRequests;
    };
    // The order matters because the cases share one server: the last one adds the shop for good,
    // and any case after it would meet "already registered". A 503 answer is treated like a server
    // that cannot be reached.
    const Case cases[] = {
        {"server unreachable",
         [](FakeShopServer& s) { s.injectFault(QStringLiteral("shop_status.php"), Fault::status(503)); },
         tr_(QStringLiteral("online_required")), 0},
        {"server refuses",
         [](FakeShopServer& s) {
             s.injectFault(QStringLiteral("register_shop.php"),
                           Fault::rejected(QStringLiteral("Mobile number invalid")));
         },
         QStringLiteral("Mobile number invalid"), 1},
        {"server knows the shop",
         [](FakeShopServer& s) {
             // Added directly at the server and not through the API, so it does not appear among
             // the counted requests.
             s.addShop(shop, QStringLiteral("other"), QStringLiteral("0"), QStringLiteral("pw1234"));
         },
         tr_(QStringLiteral("shop_id_already_registered")), 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count below belongs to this attempt alone.
        server.clearRequests();
        c.given(server);
        fill(shop, ownerPassword);
        await(AccountScreensTestAccess::handleSignUp(registration()));
        EXPECT_EQ(snackBar(), c.message) << c.name;
        EXPECT_EQ(server.requestCount(QStringLiteral("register_shop.php")), c.registerRequests) << c.name;
        // The page must stay open after a refusal; the next case fills in the same form.
        EXPECT_EQ(pageName(), QStringLiteral("registrationScreen")) << c.name;
        // Neither a shop nor a user may be left behind, or a later attempt would find the id taken
        // on this device.
        EXPECT_EQ(count(QStringLiteral("pos_shops")), 0) << c.name;
        EXPECT_EQ(count(QStringLiteral("pos_users")), 0) << c.name;
        EXPECT_FALSE(field<BusyButton>("signUpButton")->isBusy()) << c.name;
    }
}

TEST_F(RegistrationTest, ShopOnThisDeviceIsRefusedWithoutAskingTheServer)
{
    // The shop exists only in the local database. The server would have accepted the id, so the
    // refusal comes from the local check, and the request count of zero confirms it.
    givenLocalShop();
    fill(shop, ownerPassword);
    await(AccountScreensTestAccess::handleSignUp(registration()));
    EXPECT_EQ(snackBar(), tr_(QStringLiteral("shop_id_already_registered")));
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(RegistrationTest, SecondPressWhileSigningUpDoesNothing)
{
    // Holds the sign-up at its first request, so that the Return key below arrives while it is
    // still running.
    server.injectFault(QStringLiteral("shop_status.php"), Fault::delayed(300ms));
    fill(shop, ownerPassword);
    auto changed = qCoro(nav(), &Navigator::pageChanged, 10s);
    QTest::mouseClick(field<BusyButton>("signUpButton"), Qt::LeftButton);
    QTest::keyClick(edit("passwordField"), Qt::Key_Return);
    ASSERT_TRUE(await(std::move(changed)).has_value());
    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));
    // A second sign-up would show as another registration request; one request and one local shop
    // mean it did not start.
    EXPECT_EQ(server.requestCount(QStringLiteral("register_shop.php")), 1);
    EXPECT_EQ(count(QStringLiteral("pos_shops")), 1);
}

TEST_F(ScreensTest, AnUnusableDatabaseFileIsNamedAtSignIn)
{
    // The connection is closed before the file is overwritten, so that the sign-in has to open the
    // damaged file afresh.
    await(DatabaseHelper::instance().close());
    QFile file(DatabaseHelper::databasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An SQLite file begins with a fixed header text, so 4096 times "x" cannot pass as a database.
    file.write(QByteArray(4096, 'x'));
    // Closing writes the buffered bytes to disk before the sign-in looks at the file.
    file.close();

    fillLogin(shop, owner, ownerPassword);
    await(AccountScreensTestAccess::handleLogin(login()));
    const QString shown = snackBar();
    // The message has to name the file, give the reason and say that the file was left alone.
    EXPECT_TRUE(shown.contains(DatabaseHelper::databasePath())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(tr_(QStringLiteral("database_not_a_database")))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("left unchanged"))) << shown.toStdString();
    EXPECT_EQ(pageName(), QStringLiteral("loginScreen"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the whole content, so a file that was repaired, replaced or recreated on the way
    // would fail here.
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'x'));
}

TEST_F(RegistrationTest, APlainHttpServerElsewhereIsRefusedAsNotHttps)
{
    // The key stays the right one, so the refusal can only come from the address: plain http to a
    // host that is not this machine.
    setEnv({{QStringLiteral("API_BASE_URL"), QStringLiteral("http://shop.example.com/api")},
            {QStringLiteral("API_KEY"), server.apiKey()}});
    fill(shop, ownerPassword);
    await(AccountScreensTestAccess::handleSignUp(registration()));
    EXPECT_EQ(snackBar(), tr_(QStringLiteral("server_must_be_https")));
    // The refused address also leaves no shop in the local database.
    EXPECT_EQ(count(QStringLiteral("pos_shops")), 0);
}

} // namespace
