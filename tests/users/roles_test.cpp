/*
 * Checks that a role's permission switches show the built-in defaults until a row is stored, that
 * a click stores its value over the default, and that a refused write leaves both table and switch
 * unchanged. SetUp empties the manager's rows before the screen loads, then opens the second tab.
 * Loads and writes end later than the click that starts them, so the helpers note a counter,
 * click, and wait for it to rise before the test compares switch, stored row and permission
 * answer.
 */
#include "users_fixture.h"

#include "screens/users_security_screen_roles.h"
#include "services/app_translations.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>

namespace {

class RolesTest : public UsersScreenTest
{
protected:
    void SetUp() override
    {
        UsersScreenTest::SetUp();
        // A shop signed up elsewhere: the manager role has no stored rows, only the built-in defaults.
        execute(QStringLiteral("DELETE FROM pos_role_permissions WHERE role = 'manager'"));
        showScreen();
        child<QTabWidget>(screen, "usersSecurityTabs")->setCurrentIndex(1);
        ASSERT_TRUE(waitUntil([&] { return tabLoads() > 0; }));
    }

    UsersSecurityRolesTab* tab() const { return UsersSecurityScreenTestAccess::security(screen); }
    int tabLoads() const { return UsersSecurityScreenTestAccess::permissionLoads(tab()); }
    int writes() const { return UsersSecurityScreenTestAccess::permissionWrites(tab()); }
    QCheckBox* toggle(const QString& key) const
    {
        return tab()->findChild<QCheckBox*>(QStringLiteral("perm_") + key);
    }
    void chooseManager()
    {
        // Taken before the click, so a load that finishes during the click still counts.
        const int before = tabLoads();
        child<QAbstractButton>(tab(), "managerChip")->click();
        ASSERT_TRUE(waitUntil([&] { return tabLoads() > before; }));
    }
    void flip(const QString& key)
    {
        // The counter has to rise for a refused write as well, or the failing-write test would
        // time out here.
        const int before = writes();
        toggle(key)->click();
        ASSERT_TRUE(waitUntil([&] { return writes() > before; }));
    }
    // The raw row for the manager, an invalid QVariant when there is none; managerMay gives the
    // answer that also takes in the defaults.
    QVariant stored(const QString& key) const
    {
        return scalar(QStringLiteral("SELECT allowed FROM pos_role_permissions WHERE shop_id = ? AND "
                                     "role = 'manager' AND action_key = ?"),
                      {shop, key});
    }
    bool managerMay(const QString& key) const
    {
        return await(store().hasPermission(shop, QStringLiteral("manager"), key));
    }
};

TEST_F(RolesTest, ShowsDefaultsAndStoresEachChangeOverTheDefault)
{
    // The tab opens on another role, so the manager has to be chosen before any switch is read.
    EXPECT_EQ(child<QLabel>(tab(), "securityHelp")->text(),
              QStringLiteral("salesman") + tr_(QStringLiteral("security_help_suffix")));
    chooseManager();
    QStringList on;
    for (const QString& key : DatabaseHelper::permissionKeys())
        if (toggle(key)->isChecked())
            on << key;
    EXPECT_EQ(
        on, (QStringList{QStringLiteral("sell_due"), QStringLiteral("add_stock"), QStringLiteral("refund")}));
    EXPECT_EQ(toggle(QStringLiteral("refund"))->text(), tr_(QStringLiteral("perm_refund")));

    // On and off again leaves a stored 0.
    flip(QStringLiteral("management"));
    EXPECT_EQ(stored(QStringLiteral("management")), 1);
    EXPECT_TRUE(managerMay(QStringLiteral("management")));
    flip(QStringLiteral("management"));
    EXPECT_EQ(stored(QStringLiteral("management")), 0);
    EXPECT_FALSE(managerMay(QStringLiteral("management")));

    // A stored 0 takes the place of a default that allows.
    flip(QStringLiteral("refund"));
    // The default had this switch on, so a single click turns it off and writes 0.
    EXPECT_EQ(stored(QStringLiteral("refund")), 0);
    EXPECT_FALSE(managerMay(QStringLiteral("refund")));

    // Loading again shows what is stored.
    chooseManager();
    // The manager chip was chosen already; a click on it still has to load again.
    EXPECT_FALSE(toggle(QStringLiteral("refund"))->isChecked());
    EXPECT_FALSE(toggle(QStringLiteral("management"))->isChecked());
    EXPECT_TRUE(toggle(QStringLiteral("sell_due"))->isChecked());
}

TEST_F(RolesTest, FailedWritePutsTheSwitchBack)
{
    chooseManager();
    // Both ways a row can be written are refused. The argument fills each %1, giving
    // "refuse_INSERT BEFORE INSERT".
    for (const char* when : {"INSERT", "UPDATE"})
        execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON pos_role_permissions "
                               "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                    .arg(QLatin1String(when)));
    flip(QStringLiteral("management"));
    EXPECT_FALSE(toggle(QStringLiteral("management"))->isChecked());
    EXPECT_FALSE(stored(QStringLiteral("management")).isValid());
    EXPECT_TRUE(snackBarText().contains(QStringLiteral("disk is full"))) << snackBarText().toStdString();
    flip(QStringLiteral("refund"));
    EXPECT_TRUE(toggle(QStringLiteral("refund"))->isChecked());
    // No row was written, so the default still answers.
    EXPECT_TRUE(managerMay(QStringLiteral("refund")));
}

} // namespace
