/*
 * Exercises accounts, permissions and shop settings through the public calls of DatabaseHelper,
 * then inspects the stored rows with direct SQL. Sign-in is tested against both older hash forms,
 * which have to be rewritten to the current form once the password matches. Permission checks
 * follow a fixed order of admin role, stored row and built-in default. Several tests call
 * ensureShopRow first because login refuses a shop that has no row in pos_shops.
 */
#include "services/app_translations.h"
#include "services/password_hash.h"
#include "services/session_service.h"
#include "store_fixture.h"

#include <QRegularExpression>

namespace {

class UsersTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        await(store().database());
    }

    // A user row written the way an older version stored it.
    static qint64 givenLegacyUser(const QString& shop, const QString& name, const QString& password,
                                  bool salted, bool active = true)
    {
        // The unsalted form stores NULL as its salt, which distinguishes the two older forms in
        // the table; the generated value is then unused.
        const QString salt = PasswordHash::newSalt();
        const QVariant saltValue = salted ? QVariant(salt) : QVariant();
        const QString hash =
            salted ? PasswordHash::legacySalted(salt, password) : PasswordHash::legacyUnsalted(password);
        return job([=](Connection& db) {
            return db.insert(
                "INSERT INTO pos_users (shop_id, username, mobile, password_hash, password_salt, role, "
                "is_active) VALUES (?, ?, '017', ?, ?, 'manager', ?)",
                {shop, name, hash, saltValue, active ? 1 : 0});
        });
    }
    // Looks up by username alone, so a test needs names that are unique across its shops. A
    // missing user gives an empty map.
    static QVariantMap user(const QString& name)
    {
        return rows("SELECT * FROM pos_users WHERE username = ?", {name}).value(0);
    }
};

// The current form has three parts separated by dollar signs: the scheme name, a decimal number
// and 64 hex digits. The salt is kept in its own column.
const QRegularExpression currentHash("^pbkdf2_sha256\\$\\d+\\$[0-9a-f]{64}$");
const QRegularExpression hex32("^[0-9a-f]{32}$");

TEST_F(UsersTest, LegacyHashesSignInAndAreUpgraded)
{
    await(store().ensureShopRow("S1"));
    // Each pass starts from one older form, and both must end in the same current form.
    for (bool salted : {false, true}) {
        const QString name = salted ? "salted" : "unsalted";
        givenLegacyUser("S1", name, "pa ss", salted);

        const auto row = await(store().login("S1", name, "pa ss"));
        ASSERT_TRUE(row) << name.toStdString();
        EXPECT_EQ((*row)["username"].toString(), name);
        EXPECT_EQ((*row)["role"].toString(), "manager");
        // The row handed to callers must not carry the hash or the salt.
        EXPECT_FALSE(row->contains("password_hash"));
        EXPECT_FALSE(row->contains("password_salt"));

        const auto stored = user(name);
        // The user that began without a salt has one now, so the upgrade fills in both columns.
        EXPECT_TRUE(hex32.match(stored["password_salt"].toString()).hasMatch());
        EXPECT_TRUE(currentHash.match(stored["password_hash"].toString()).hasMatch());

        // This sign-in runs against the upgraded hash, proving that the rewritten value still
        // accepts the same password.
        EXPECT_TRUE(await(store().login("S1", name, "pa ss")));
        EXPECT_EQ(user(name)["password_hash"], stored["password_hash"]); // the current form stays
        // The trailing space makes it a different password, so input must not be trimmed before
        // hashing.
        EXPECT_FALSE(await(store().login("S1", name, "pa ss ")));        // hashed exactly as typed
    }
}

TEST_F(UsersTest, LoginRefusesWithoutTellingWhy)
{
    await(store().ensureShopRow("S1"));
    givenLegacyUser("S1", "ann", "secret", false);
    givenLegacyUser("S1", "off", "secret", false, false);
    givenLegacyUser("S9", "bob", "secret", false); // shop without a pos_shops row

    // Four causes give the same empty result: wrong password, unknown user, inactive user and a
    // shop without a row. A caller cannot tell them apart.
    EXPECT_FALSE(await(store().login("S1", "ann", "wrong")));
    EXPECT_FALSE(await(store().login("S1", "nobody", "secret")));
    EXPECT_FALSE(await(store().login("S1", "off", "secret")));
    EXPECT_FALSE(await(store().login("S9", "bob", "secret")));

    // The password check before closing a day accepts an inactive user.
    EXPECT_TRUE(await(store().verifyPassword("S1", "off", "secret")));
    EXPECT_FALSE(await(store().verifyPassword("S1", "off", "wrong")));
    // The row was inserted with an unsalted older hash, so being inactive does not keep a user
    // from being upgraded.
    EXPECT_TRUE(currentHash.match(user("off")["password_hash"].toString()).hasMatch());
}

TEST_F(UsersTest, UsersAreKeptWithoutTheirSecretsShowing)
{
    const qint64 id =
        await(store().insertUser("S1", "ann", "Ann", std::nullopt, std::nullopt, "017", "pw1", "salesman"));
    await(store().insertUser("S1", "bob", std::nullopt, std::nullopt, "b@x", "018", "pw2", "manager"));
    // A username may occur only once per shop, and the duplicate surfaces as a database error
    // instead of overwriting the first user.
    EXPECT_THROW(await(store().insertUser("S1", "ann", std::nullopt, std::nullopt, std::nullopt, "0", "x",
                                          "salesman")),
                 SqliteError);

    await(store().updateUser(id, "Anne", "Lee", "a@x", "019", "manager"));
    await(store().setUserActive(id, false));
    // Ann was just deactivated, so the list without inactive users holds only bob.
    auto active = await(store().getUsers("S1", false));
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0]["username"].toString(), "bob");

    const auto all = await(store().getUsers("S1", true));
    ASSERT_EQ(all.size(), 2);
    // Comparing the whole map also proves what is absent: no hash, salt or sync columns. The
    // username is still the one given at insertion, as updateUser takes no new one.
    EXPECT_EQ(all[0], (QVariantMap{{"id", id},
                                   {"shop_id", "S1"},
                                   {"username", "ann"},
                                   {"first_name", "Anne"},
                                   {"last_name", "Lee"},
                                   {"email", "a@x"},
                                   {"mobile", "019"},
                                   {"role", "manager"},
                                   {"is_active", 0}}));

    await(store().resetUserPassword(id, "new one"));
    EXPECT_TRUE(await(store().verifyPassword("S1", "ann", "new one")));
    // The old password has to stop working as soon as the new one is set.
    EXPECT_FALSE(await(store().verifyPassword("S1", "ann", "pw1")));

    await(store().deleteUser(id));
    EXPECT_EQ(await(store().getUsers("S1", true)).size(), 1);
}

TEST_F(UsersTest, RegisteringAShopTwiceWritesOnce)
{
    EXPECT_FALSE(await(store().shopExists("S1")));
    // An empty result means success; otherwise the call returns a translated message to show.
    EXPECT_EQ(await(store().registerShop("S1", "owner", "017", "pw")), std::nullopt);
    EXPECT_TRUE(await(store().shopExists("S1")));

    const auto second = await(store().registerShop("S1", "other", "018", "pw2"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, AppTranslations::translate("shop_id_already_registered"));

    // The refused second call must leave no trace, so there is still one shop and one user, the
    // owner.
    EXPECT_EQ(count("pos_shops"), 1);
    const auto users =
        rows("SELECT username, first_name, last_name, email, mobile, role, is_active FROM pos_users");
    // Registration supplies the first name "Admin" and the admin role itself; the caller gave only
    // the username, mobile and password.
    EXPECT_EQ(users, (QList<QVariantMap>{{{"username", "owner"},
                                          {"first_name", "Admin"},
                                          {"last_name", QVariant()},
                                          {"email", QVariant()},
                                          {"mobile", "017"},
                                          {"role", "admin"},
                                          {"is_active", 1}}}));
    // Registering also stores permission rows for the shop: 26 in total, 9 of them allowed.
    EXPECT_EQ(count("pos_role_permissions"), 26);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pos_role_permissions WHERE allowed = 1").toInt(), 9);
    EXPECT_TRUE(await(store().login("S1", "owner", "pw")));
}

TEST_F(UsersTest, PermissionsFollowAdminStoredRowsThenDefaults)
{
    struct Case
    {
        const char* role;
        const char* key;
        bool allowed;
    };
    // No permission rows are stored yet, so these answers come from the role and the defaults
    // alone. An admin is allowed even an unknown key, while an empty or unknown role is refused.
    const Case defaults[] = {
        {"admin", "manage_users", true},
        {"admin", "no_such_key", true},
        {"manager", "sell_due", true},
        {"manager", "add_stock", true},
        {"manager", "refund", true},
        {"manager", "give_discount", false},
        {"manager", "management", false},
        {"manager", "void_order", false},
        {"salesman", "sell_due", false},
        {"salesman", "refund", false},
        {"", "refund", false},
        {"owner", "refund", false},
    };
    for (const Case& c : defaults)
        EXPECT_EQ(await(store().hasPermission("S1", c.role, c.key)), c.allowed) << c.role << " " << c.key;

    // The map lists four keys even though nothing is stored, and it leaves out "management" and
    // "void_order".
    EXPECT_EQ(await(store().getRolePermissions("S1", "manager")),
              (QMap<QString, bool>{
                  {"sell_due", true}, {"add_stock", true}, {"refund", true}, {"give_discount", false}}));
    // Admin rights do not depend on stored rows, so there is nothing to list.
    EXPECT_TRUE(await(store().getRolePermissions("S1", "admin")).isEmpty());

    await(store().setRolePermission("S1", "manager", "refund", false));
    await(store().setRolePermission("S1", "manager", "management", true));
    await(store().setRolePermission("S1", "manager", "management", true)); // once per key
    // A stored refusal for the admin role is written but has no effect, as the check below still
    // allows the refund.
    await(store().setRolePermission("S1", "admin", "refund", false));
    EXPECT_FALSE(await(store().hasPermission("S1", "manager", "refund")));
    EXPECT_TRUE(await(store().hasPermission("S1", "manager", "management")));
    EXPECT_TRUE(await(store().hasPermission("S2", "manager", "refund"))); // another shop keeps the default
    EXPECT_TRUE(await(store().hasPermission("S1", "admin", "refund")));
    // The fallback is true, so a missing key would fail the check; the false must come from the
    // stored row.
    EXPECT_EQ(await(store().getRolePermissions("S1", "manager")).value("refund", true), false);
    // The two rows are "refund" and "management"; setting "management" twice did not add a third.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM pos_role_permissions WHERE shop_id = 'S1' AND role = 'manager'").toInt(),
        2);
    // The two manager rows and the admin row make three, each marked for synchronisation.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pos_role_permissions WHERE dirty = 1").toInt(), 3); // tracked
}

TEST_F(UsersTest, RequiredPermissionUsesTheSessionRole)
{
    // requirePermission takes no role argument and reads it from this static, so it has to be set
    // before each call.
    SessionService::currentRole = "salesman";
    try {
        // The explicit try block lets the test inspect code and detail, where detail names the
        // refused key. Reaching FAIL means that nothing was thrown.
        await(DatabaseHelperTestAccess::requirePermission("S1", "refund"));
        FAIL() << "a salesman may not refund by default";
    } catch (const DbRuleException& e) {
        EXPECT_EQ(e.code, "perm_denied");
        EXPECT_EQ(e.detail, "refund");
    }
    SessionService::currentRole = "manager";
    EXPECT_NO_THROW(await(DatabaseHelperTestAccess::requirePermission("S1", "refund")));

    // The in-job form refuses inside the caller's transaction.
    EXPECT_THROW(job([](Connection& db) {
                     Transaction tx(db);
                     db.execute("INSERT INTO pos_customers (shop_id, name, mobile) VALUES ('S1', 'x', '1')");
                     // The role is passed in here instead of being read from the session. The
                     // insert comes first on purpose: the refusal skips the commit, so the
                     // customer must be gone afterwards, which the count of 0 confirms.
                     DatabaseHelperTestAccess::requirePermissionInJob(db, "S1", "salesman", "sell_due");
                     tx.commit();
                 }),
                 DbRuleException);
    EXPECT_EQ(count("pos_customers"), 0);
}

TEST_F(UsersTest, ServerUsersAreCopiedIn)
{
    await(store().ensureShopRow("S1"));
    // First user of a shop without a role from the server: admin; later ones: salesman; odd roles ignored.
    await(store().syncUserFromServer("S1", "first", "pw", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt));
    await(
        store().syncUserFromServer("S1", "second", "pw", "owner", "Sam", std::nullopt, std::nullopt, "019"));
    EXPECT_EQ(user("first")["role"].toString(), "admin");
    // A missing mobile is stored as an empty string, not as NULL.
    EXPECT_EQ(user("first")["mobile"].toString(), "");
    // The server sent "owner", which is not an accepted role, so the default for a later user
    // applies.
    EXPECT_EQ(user("second")["role"].toString(), "salesman");
    EXPECT_EQ(user("second")["first_name"].toString(), "Sam");

    // An existing inactive row: reactivated; a matching old hash stays for the local sign-in; an
    // empty mobile keeps the stored one.
    givenLegacyUser("S1", "old", "pw", false, false);
    const auto before = user("old");
    await(store().syncUserFromServer("S1", "old", "pw", "salesman", std::nullopt, "Lee", std::nullopt, ""));
    const auto after = user("old");
    EXPECT_EQ(after["is_active"].toInt(), 1);
    EXPECT_EQ(after["password_hash"], before["password_hash"]);
    // A NULL salt beside the unchanged hash shows that the row still has its older form; the sync
    // did not upgrade it.
    EXPECT_TRUE(after["password_salt"].isNull());
    EXPECT_EQ(after["mobile"].toString(), "017");
    // A valid role from the server replaces the stored "manager".
    EXPECT_EQ(after["role"].toString(), "salesman");
    EXPECT_EQ(after["last_name"].toString(), "Lee");

    // A password changed on the server replaces the stored one.
    await(store().syncUserFromServer("S1", "old", "new pw", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt));
    // The old row accepts only the new password now, so the mismatch replaced the stored hash.
    EXPECT_TRUE(await(store().login("S1", "old", "new pw")));
    EXPECT_FALSE(await(store().login("S1", "old", "pw")));
    // No role was sent this time, and for an existing user that keeps the stored one instead of
    // applying the default.
    EXPECT_EQ(user("old")["role"].toString(), "salesman");
}

TEST_F(UsersTest, ShopProfileAndSettingsRows)
{
    // A shop without a profile gives an empty result, not an empty row.
    EXPECT_FALSE(await(store().getShopInfo("S1")));
    await(store().saveShopInfo("S1", "Corner Shop", std::nullopt, "Main St", std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, "Dhaka", std::nullopt, "BD", "017",
                               std::nullopt, std::nullopt, std::nullopt, "Thank you"));
    const auto profile = await(store().getShopInfo("S1"));
    ASSERT_TRUE(profile);
    EXPECT_EQ((*profile)["name"].toString(), "Corner Shop");
    EXPECT_EQ((*profile)["receipt_message"].toString(), "Thank you");
    // Saving replaces the whole profile, so an omitted value clears what was stored: the city
    // "Dhaka" becomes NULL. The row and its sync_id stay.
    await(store().saveShopInfo("S1", "Renamed", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt));
    const auto renamed = await(store().getShopInfo("S1"));
    EXPECT_EQ((*renamed)["sync_id"], (*profile)["sync_id"]);
    EXPECT_TRUE((*renamed)["city"].isNull()); // nulls are written as NULL
    EXPECT_EQ(count("pos_shop_profiles"), 1);

    // Print settings: nothing given writes nothing; a new row takes the defaults.
    await(store().updatePrintSettings("S1"));
    EXPECT_EQ(count("pos_settings"), 0);
    // Only the second setting, auto_print, is given. That is enough to create the row, and the
    // other columns take their defaults.
    await(store().updatePrintSettings("S1", std::nullopt, false));
    auto settings = await(store().getAppSettings("S1"));
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["currency_code"].toString(), "BDT");
    EXPECT_EQ((*settings)["language_code"].toString(), "en");
    EXPECT_EQ((*settings)["govt_tax_percent"].toDouble(), 0.0);
    EXPECT_EQ((*settings)["auto_print"].toInt(), 0);
    EXPECT_EQ((*settings)["paper_size"].toString(), "80x80");

    // Three separate calls each write their own columns. The checks below confirm that none of
    // them resets another's values, including the auto_print of 0 set earlier.
    await(store().updatePrintSettings("S1", "57x40"));
    await(store().updatePrinterName("S1", "Counter"));
    await(store().saveAppSettings("S1", "EUR", "fr", 7.5));
    settings = await(store().getAppSettings("S1"));
    EXPECT_EQ((*settings)["currency_code"].toString(), "EUR");
    EXPECT_EQ((*settings)["language_code"].toString(), "fr");
    EXPECT_EQ((*settings)["govt_tax_percent"].toDouble(), 7.5);
    EXPECT_EQ((*settings)["printer_name"].toString(), "Counter");
    EXPECT_EQ((*settings)["paper_size"].toString(), "57x40");
    EXPECT_EQ((*settings)["auto_print"].toInt(), 0);

    // S2 has no settings row yet, so setting the printer name has to create one with the default
    // currency, language and tax.
    await(store().updatePrinterName("S2", "Back"));
    EXPECT_EQ(rows("SELECT currency_code, language_code, govt_tax_percent, printer_name FROM pos_settings "
                   "WHERE shop_id = 'S2'"),
              (QList<QVariantMap>{{{"currency_code", "BDT"},
                                   {"language_code", "en"},
                                   {"govt_tax_percent", 0.0},
                                   {"printer_name", "Back"}}}));
}

} // namespace
