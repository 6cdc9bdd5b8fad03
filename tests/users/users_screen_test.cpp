/*
 * Drives the user list and its dialogs by clicks and typed text, then compares what the screen
 * shows with the counter's pos_users table and the fake server's accounts. A change goes to the
 * server first and is written locally only once accepted, so a refusal or a lost connection leaves
 * the table alone. Actions end asynchronously, so the tests wait for a higher load count or a
 * snack bar. The load count has to be read before the click that starts the action.
 */
#include "users_fixture.h"

#include "screens/add_edit_user_dialog.h"
#include "services/app_translations.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/notice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

using Fault = FakeShopServer::Fault;

namespace {

// Has to match the position of the activity icon in the list's model, because the clicks are aimed
// by this index.
constexpr int activeColumn = 4;

// Helpers for working the screen. They need a shown screen, and an ASSERT that fails in one of
// them leaves only that helper, not the test that called it.
class UsersTest : public UsersScreenTest
{
protected:
    // Taps the activity icon of the listed user and waits until the action has ended: a reload
    // after an accepted change, or a snack bar.
    void tapActivity(const QString& username)
    {
        // A name that is not listed gives -1, for instance an inactive user while the switch hides
        // them.
        const int row = listedUsernames().indexOf(username);
        ASSERT_GE(row, 0) << username.toStdString();
        QTableView* view = list()->view();
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the view.
        const QRect cell = view->visualRect(view->model()->index(row, activeColumn));
        const int before = loads();
        // An earlier bar may still be showing and must not end the wait. It may also be deleted
        // meanwhile; the guarded pointer then turns null, and any bar found counts as new.
        const QPointer<QWidget> oldBar = newestBar();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(waitUntil([&] {
            QWidget* bar = newestBar();
            return loads() > before || (bar && bar != oldBar.data());
        }));
    }

    // Takes the last match among the children as the newest bar, or null when there is none.
    QWidget* newestBar() const
    {
        const auto bars = root()->findChildren<QWidget*>(QStringLiteral("snackBar"));
        return bars.isEmpty() ? nullptr : bars.last();
    }

    // The same dialog class serves adding and editing; the button pressed decides which one opens.
    AddEditUserDialog* openEditor(const char* button)
    {
        press(button);
        return openDialog<AddEditUserDialog>();
    }
    // Sets the whole text at once instead of sending key presses. The field must exist in the
    // dialog's current mode.
    static void type(AddEditUserDialog* dialog, const char* field, const QString& text)
    {
        auto* edit = child<QLineEdit>(dialog, field);
        ASSERT_NE(edit, nullptr) << field;
        edit->setText(text);
    }
    static void fillNewUser(AddEditUserDialog* dialog, const QString& username)
    {
        // The blanks are deliberate: the create test expects "Sam" in the request.
        type(dialog, "firstNameField", QStringLiteral(" Sam "));
        type(dialog, "usernameField", username);
        type(dialog, "mobileField", QStringLiteral("0181"));
        type(dialog, "passwordField", QStringLiteral("sam-pass"));
    }
    // Takes the first busy button found as the save button, so the dialog needs at least one.
    static BusyButton* saveOf(QWidget* dialog) { return dialog->findChildren<BusyButton*>().first(); }
};

TEST_F(UsersTest, OnlyActiveAdminCannotBeDeletedOrDeactivated)
{
    const qint64 alice =
        scalar(QStringLiteral("SELECT id FROM pos_users WHERE username = 'alice'")).toLongLong();
    // The last argument makes this admin inactive, which leaves alice as the only active one.
    givenUserEverywhere(QStringLiteral("old"), QStringLiteral("admin"), false);
    showScreen();

    // An inactive admin does not count: the guard refuses before anything is asked or sent.
    select(alice);
    press("deleteUserButton");
    EXPECT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), tr_(QStringLiteral("cannot_delete_last_admin")));
    // No request means the refusal came from the counter itself.
    EXPECT_EQ(server.requestCount(QStringLiteral("manage_user.php")), 0);

    // Deactivation is the server's to refuse; the counter keeps the user active.
    tapActivity(QStringLiteral("alice"));
    // Compared with a literal because the server's text is shown as received, not translated.
    EXPECT_EQ(snackBarText(), QStringLiteral("Cannot remove the last active admin"));
    EXPECT_EQ(localActive(alice), 1);
    EXPECT_EQ(server.user(shop, owner)->value(QStringLiteral("is_active")).toInt(), 1);
}

TEST_F(UsersTest, AdminCanGoWhenAnotherAdminIsActive)
{
    const qint64 alice =
        scalar(QStringLiteral("SELECT id FROM pos_users WHERE username = 'alice'")).toLongLong();
    // Exists on both sides, so a change the server accepts has a local row to be written to.
    const qint64 carol = givenUserEverywhere(QStringLiteral("carol"), QStringLiteral("admin"));
    showScreen();

    // Two admins are active at this point, so the server lets one of them go.
    tapActivity(QStringLiteral("carol"));
    EXPECT_EQ(localActive(carol), 0);
    EXPECT_EQ(server.user(shop, QStringLiteral("carol"))->value(QStringLiteral("is_active")).toInt(), 0);
    // Inactive users drop out of the list until the switch shows them.
    EXPECT_EQ(listedUsernames(), QStringList{QStringLiteral("alice")});
    child<QAbstractButton>(screen, "showInactiveSwitch")->click();
    ASSERT_TRUE(waitUntil([&] { return listedUsernames().size() == 2; }));
    // The second tap switches carol from 0 back to 1. Without it alice would be the only active
    // admin and her deletion below would be refused.
    tapActivity(QStringLiteral("carol"));
    EXPECT_EQ(localActive(carol), 1);

    select(alice);
    press("deleteUserButton");
    auto* confirm = openDialog<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    // Read after the dialog has opened and before the click, so only the reload caused by the
    // deletion raises it.
    const int before = loads();
    confirm->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return loads() > before; }));
    EXPECT_FALSE(server.user(shop, owner));
    EXPECT_EQ(count(QStringLiteral("pos_users")), 1);
    EXPECT_EQ(listedUsernames(), QStringList{QStringLiteral("carol")});
}

// Without a stored token or with the server gone, every change ends in "online_required" and the
// local table stays as it was.
TEST_F(UsersTest, OfflineChangesNothing)
{
    // The ways add up: the token is not put back, so the second pass has neither a token nor a
    // server.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"no token", [] { await(sync().credentials().remove(SyncServiceTestAccess::tokenKeyFor(shop))); }},
        {"server gone", [this] { server.close(); }},
    };
    const qint64 bob = givenUser({.username = QStringLiteral("bob")});
    showScreen();
    // Takes every column of every row, so even a changed flag or timestamp would show up in the
    // comparison.
    const auto table = rows(QStringLiteral("SELECT * FROM pos_users ORDER BY id"));
    for (const auto& [name, goOffline] : ways) {
        SCOPED_TRACE(name);
        goOffline();

        tapActivity(QStringLiteral("bob"));
        EXPECT_EQ(snackBarText(), tr_(QStringLiteral("online_required")));

        AddEditUserDialog* dialog = openEditor("addUserButton");
        ASSERT_NE(dialog, nullptr);
        fillNewUser(dialog, QStringLiteral("sam"));
        saveOf(dialog)->click();
        // Waits for the message and for the button to leave its busy state, because only both
        // together mean the attempt is over.
        ASSERT_TRUE(waitUntil([&] { return !snackBarText(dialog).isEmpty() && !saveOf(dialog)->isBusy(); }));
        EXPECT_EQ(snackBarText(dialog), tr_(QStringLiteral("online_required")));
        EXPECT_TRUE(dialog->isVisible());
        // Closed by hand, since a failed save leaves the dialog open and the next pass opens a new
        // one.
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
        EXPECT_EQ(rows(QStringLiteral("SELECT * FROM pos_users ORDER BY id")), table);
    }
    EXPECT_EQ(localActive(bob), 1);
}

TEST_F(UsersTest, ServerRefusalShowsItsTextAndKeepsTheDialog)
{
    // Known to the server, not yet to this counter.
    server.addUser(shop, QStringLiteral("sam"), QStringLiteral("other-pass"));
    showScreen();
    AddEditUserDialog* dialog = openEditor("addUserButton");
    ASSERT_NE(dialog, nullptr);
    fillNewUser(dialog, QStringLiteral("sam"));
    saveOf(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(dialog).isEmpty() && !saveOf(dialog)->isBusy(); }));
    // The server's own words, shown inside the dialog and not on the screen behind it.
    EXPECT_EQ(snackBarText(dialog), QStringLiteral("Username already exists"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(child<QLineEdit>(dialog, "usernameField")->text(), QStringLiteral("sam"));
    // Only alice is in the table, so the refused user was not stored here.
    EXPECT_EQ(count(QStringLiteral("pos_users")), 1);
}

TEST_F(UsersTest, CreateEditAndResetGoToTheServerThenTheCounter)
{
    showScreen();
    AddEditUserDialog* dialog = openEditor("addUserButton");
    ASSERT_NE(dialog, nullptr);
    // Form checks run on the inputs as typed.
    saveOf(dialog)->click();
    // The form is still empty, so the save stops at the form checks and nothing is sent.
    EXPECT_EQ(server.requestCount(QStringLiteral("manage_user.php")), 0);
    fillNewUser(dialog, QStringLiteral(" sam "));
    // Index 1 is the manager role, as the request below confirms.
    dialog->findChild<QComboBox*>(QStringLiteral("roleChoice"))->setCurrentIndex(1);
    const int before = loads();
    saveOf(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return loads() > before; }));
    // Compares the exact text, which fixes the order of the keys, the trimmed names and the empty
    // strings sent for fields left blank.
    EXPECT_EQ(server.requests(QStringLiteral("manage_user.php")).last().body,
              R"({"action":"create","username":"sam","first_name":"Sam","last_name":"","email":"",)"
              R"("mobile":"0181","role":"manager","password":"sam-pass"})");
    const auto sam = rows(QStringLiteral("SELECT * FROM pos_users WHERE username = 'sam'"));
    ASSERT_EQ(sam.size(), 1);
    EXPECT_EQ(sam[0].value(QStringLiteral("role")), QStringLiteral("manager"));
    // The password must not be stored as typed; the next check shows that the stored hash still
    // accepts it.
    EXPECT_NE(sam[0].value(QStringLiteral("password_hash")), QStringLiteral("sam-pass"));
    EXPECT_TRUE(await(store().verifyPassword(shop, QStringLiteral("sam"), QStringLiteral("sam-pass"))));
    EXPECT_EQ(listedUsernames(), (QStringList{QStringLiteral("alice"), QStringLiteral("sam")}));

    // Editing sends the stored user name and no password.
    const qint64 samId = sam[0].value(QStringLiteral("id")).toLongLong();
    select(samId);
    dialog = openEditor("editUserButton");
    ASSERT_NE(dialog, nullptr);
    // The user name identifies the account in the update request, so it cannot be edited.
    EXPECT_FALSE(child<QLineEdit>(dialog, "usernameField")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(dialog, "passwordField"), nullptr);
    type(dialog, "emailField", QStringLiteral(" sam@shop.test "));
    const int beforeEdit = loads();
    saveOf(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return loads() > beforeEdit; }));
    // The email arrives trimmed, and there is no password key, so an edit leaves the password as
    // it is.
    EXPECT_EQ(server.requests(QStringLiteral("manage_user.php")).last().body,
              R"({"action":"update","username":"sam","first_name":"Sam","last_name":"",)"
              R"("email":"sam@shop.test","mobile":"0181","role":"manager"})");
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM pos_users WHERE id = ?"), {samId}),
              QStringLiteral("sam@shop.test"));

    // A reset password is trimmed; six blanks are too short.
    select(samId);
    press("resetPasswordButton");
    QWidget* reset = openDialog<EditorDialog>();
    ASSERT_NE(reset, nullptr);
    auto* field = child<QLineEdit>(reset, "newPasswordField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->setText(QStringLiteral("      "));
    saveOf(reset)->click();
    // Read without waiting, because the length check answers during the click itself.
    EXPECT_EQ(snackBarText(reset), tr_(QStringLiteral("min_characters")));
    EXPECT_TRUE(reset->isVisible());
    field->setText(QStringLiteral(" new-pass "));
    saveOf(reset)->click();
    // This message appears on the screen, not in the dialog as the one before did.
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == tr_(QStringLiteral("password_changed")); }));
    EXPECT_TRUE(await(store().verifyPassword(shop, QStringLiteral("sam"), QStringLiteral("new-pass"))));
    // The same user stays selected after the change.
    EXPECT_EQ(list()->selectedRow()->value(QStringLiteral("id")).toLongLong(), samId);
}

// What the server has accepted is written to this counter as well, even when the screen (and
// with it an open dialog) went while the server was answering: the two must not drift apart.
TEST_F(UsersTest, AcceptedChangeIsStoredWhenTheScreenGoesMeanwhile)
{
    // Each case works on a user of its own, so an earlier case does not spoil the check of a later
    // one.
    const qint64 bob = givenUserEverywhere(QStringLiteral("bob"), QStringLiteral("salesman"));
    const qint64 carl = givenUserEverywhere(QStringLiteral("carl"), QStringLiteral("salesman"));
    const qint64 dora = givenUserEverywhere(QStringLiteral("dora"), QStringLiteral("salesman"));
    const auto hashOf = [this](qint64 id) {
        return scalar(QStringLiteral("SELECT password_hash FROM pos_users WHERE id = ?"), {id});
    };
    const QVariant doraHash = hashOf(dora);
    // One function starts the action and returns while the server is still answering; the other
    // tells whether the result has reached the local table.
    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<bool()> stored;
    };
    const std::vector<Case> cases = {
        {"deactivate",
         [&] {
             // Clicks directly instead of using tapActivity, which would wait until the action had
             // ended. Here the screen has to go before that.
             QTableView* view = list()->view();
             const int row = listedUsernames().indexOf(QStringLiteral("bob"));
             const QRect cell = view->visualRect(view->model()->index(row, activeColumn));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
         },
         [&] { return localActive(bob) == 0; }},
        {"delete",
         [&] {
             // The table holds alice, bob, carl and dora, so a count of 3 means carl's row is
             // gone. This relies on the create case coming later, as it adds a row.
             select(carl);
             press("deleteUserButton");
             auto* confirm = openDialog<ConfirmDialog>();
             ASSERT_NE(confirm, nullptr);
             confirm->confirmButton()->click();
         },
         [&] { return count(QStringLiteral("pos_users")) == 3; }},
        {"reset password",
         [&] {
             select(dora);
             press("resetPasswordButton");
             QWidget* reset = openDialog<EditorDialog>();
             ASSERT_NE(reset, nullptr);
             child<QLineEdit>(reset, "newPasswordField")->setText(QStringLiteral("new-pass"));
             saveOf(reset)->click();
         },
         [&] { return hashOf(dora) != doraHash; }},
        {"create",
         [&] {
             AddEditUserDialog* dialog = openEditor("addUserButton");
             ASSERT_NE(dialog, nullptr);
             fillNewUser(dialog, QStringLiteral("sam"));
             saveOf(dialog)->click();
         },
         [&] {
             return scalar(QStringLiteral("SELECT COUNT(*) FROM pos_users WHERE username = 'sam'")) == 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case destroyed its screen, so each one starts with a new one.
        showScreen();
        // The delay of 300 ms gives the test time to remove the screen before the answer arrives.
        server.injectFault(QStringLiteral("manage_user.php"), Fault::delayed(std::chrono::milliseconds(300)));
        const int sent = server.requestCount(QStringLiteral("manage_user.php"));
        c.start();
        // The request has to be with the server before the screen goes; otherwise the case would
        // not show what happens to an accepted change.
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("manage_user.php")) > sent; }));
        // The hub shows another entry while the server is still answering.
        const QPointer<UsersSecurityScreen> going(screen);
        show(new Page);
        // The fixture's plain pointer would dangle after this, so it is cleared until the next
        // showScreen.
        screen = nullptr;
        ASSERT_TRUE(waitUntil([&] { return !going; }));
        // The answer is still on its way, so the local write happens without the screen that asked
        // for it.
        EXPECT_TRUE(waitUntil(c.stored));
    }
    // The changed hash only proved that something was written; this proves it was the new
    // password.
    EXPECT_TRUE(await(store().verifyPassword(shop, QStringLiteral("dora"), QStringLiteral("new-pass"))));
}

TEST_F(UsersTest, LocalWriteFailingAfterTheServerAcceptedIsReported)
{
    // The counter already has "sam"; the server does not.
    givenUser({.username = QStringLiteral("sam")});
    showScreen();
    AddEditUserDialog* dialog = openEditor("addUserButton");
    ASSERT_NE(dialog, nullptr);
    fillNewUser(dialog, QStringLiteral("sam"));
    saveOf(dialog)->click();
    // The notice is part of the dialog from the start and merely hidden, so it can be looked up
    // before it has anything to say.
    auto* notice = dialog->findChild<Notice*>();
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible() && !saveOf(dialog)->isBusy(); }));
    // The account now exists on the server although the local insert failed on the user name
    // already taken here.
    EXPECT_TRUE(server.user(shop, QStringLiteral("sam")));
    // The dialog stays open so that the notice can be read.
    EXPECT_TRUE(dialog->isVisible());
}

} // namespace
