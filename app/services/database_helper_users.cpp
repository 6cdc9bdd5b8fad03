/*
 * Keeps shops, users, role permissions and shop settings in the local database. Methods copy their
 * arguments into a job, hand it to _worker and await the result, while password hashing happens
 * outside those jobs. A sign-in therefore takes several steps: one job reads the user row, the
 * password is checked off-thread, and a further job may store a newer hash, so the row can change
 * in between. Permission checks let the admin role through first, then look for a stored row, and
 * fall back to built-in defaults when there is none.
 */
#include "services/database_helper.h"

#include "services/app_translations.h"
#include "services/password_hash.h"
#include "services/session_service.h"
#include "services/store_values.h"
#include "services/sync_schema.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

// Every job and every off-thread step is named before it is awaited: g++ 12 destroys a capturing
// lambda written inside a co_await expression twice.

namespace {

// These texts are stored in pos_users.role and pos_role_permissions.role, and registerShop() also
// writes 'admin' directly in its SQL. Changing one means changing that SQL and the existing rows
// as well.
const QString adminRole = QStringLiteral("admin");
const QString managerRole = QStringLiteral("manager");
const QString salesmanRole = QStringLiteral("salesman");

// Deriving a hash takes a noticeable time on purpose; it runs on the general pool so that neither
// the UI thread nor the database thread waits for it.
template <typename F> auto offThread(F fn) -> QCoro::Task<std::invoke_result_t<F&>>
{
    co_return co_await QtConcurrent::run(std::move(fn));
}

// A null salt becomes nullopt, which _upgradePasswordHash() takes as a reason to hash again even
// if the hash itself has the current form.
std::optional<QString> saltOf(const QVariantMap& user)
{
    const QVariant salt = user.value(QStringLiteral("password_salt"));
    return salt.isNull() ? std::nullopt : std::optional(salt.toString());
}

// What screens see of a user: never the hash or the salt.
QVariantMap publicUserRow(QVariantMap user)
{
    user.remove(QStringLiteral("password_hash"));
    user.remove(QStringLiteral("password_salt"));
    return user;
}

// getUsers() pastes this list into its SQL as text, so it must stay fixed and take no caller
// input. A new column of pos_users reaches login() through u.*, but reaches getUsers() only once
// it is added here.
const QString publicUserColumns =
    QStringLiteral("id, shop_id, username, first_name, last_name, email, mobile, role, is_active");

// Fallback for keys that have no stored row. It names four of the thirteen permission keys;
// hasPermission() reads the others as false. Roles other than manager and salesman, admin
// included, get an empty map.
QMap<QString, bool> builtInDefaults(const QString& role)
{
    if (role == managerRole)
        return {{QStringLiteral("sell_due"), true},
                {QStringLiteral("add_stock"), true},
                {QStringLiteral("refund"), true},
                {QStringLiteral("give_discount"), false}};
    if (role == salesmanRole)
        return {{QStringLiteral("sell_due"), false},
                {QStringLiteral("add_stock"), false},
                {QStringLiteral("refund"), false},
                {QStringLiteral("give_discount"), false}};
    return {};
}

// Manager seeds of a new shop, in the order of permissionKeys(); salesmen start with none.
constexpr bool managerSeeds[] = {true,  true, true, true, true, false, false,
                                 false, true, true, true, true, false};

} // namespace

// The order is part of the contract: registerShop() pairs entry i with managerSeeds[i]. Index 5,
// manage_users, is seeded false for managers and index 8, sell_due, true. Adding, removing or
// moving a key needs the same change in managerSeeds, so that both keep the same length. The list
// is static, so the returned reference stays valid after the call.
const QStringList& DatabaseHelper::permissionKeys()
{
    static const QStringList keys = {
        QStringLiteral("management"),     QStringLiteral("void_order"),
        QStringLiteral("delete_product"), QStringLiteral("delete_promotion"),
        QStringLiteral("view_reporting"), QStringLiteral("manage_users"),
        QStringLiteral("edit_shop_info"), QStringLiteral("zero_stock_sale"),
        QStringLiteral("sell_due"),       QStringLiteral("manage_expenses"),
        QStringLiteral("add_stock"),      QStringLiteral("refund"),
        QStringLiteral("give_discount"),
    };
    return keys;
}

// ---- Shops ----

QCoro::Task<std::optional<QString>> DatabaseHelper::registerShop(QString shopId, QString username,
                                                                 QString mobile, QString password)
{
    // Hashing comes before the check for an existing shop, so a taken shop id still costs one
    // derivation, but the transaction below never has to wait for it.
    auto hashing = [password] { return PasswordHash::make(password); };
    const PasswordHash::Stored stored = co_await offThread(std::move(hashing));
    auto job = [shopId, username, mobile, stored](Connection& db) {
        // The shop, its first user and the permission rows belong to one transaction. A taken shop
        // id returns before the first insert and without a commit.
        Transaction tx(db);
        if (db.scalar(QStringLiteral("SELECT 1 FROM pos_shops WHERE shop_id = ?"), {shopId}).isValid())
            return false;
        db.insert(QStringLiteral("INSERT INTO pos_shops (shop_id, registration_date) VALUES (?, ?)"),
                  {shopId, _now()});
        db.insert(
            QStringLiteral("INSERT INTO pos_users (shop_id, username, first_name, mobile, password_hash, "
                           "password_salt, role, is_active) VALUES (?, ?, 'Admin', ?, ?, ?, 'admin', 1)"),
            {shopId, username, mobile, stored.hash, stored.salt});
        // Each key gets one row per role, so thirteen keys make 26 rows. Salesman refusals are
        // stored as 0 rather than left out, so later checks find a row and do not reach
        // builtInDefaults(). Admin gets no rows because hasPermission() does not look for them.
        const QStringList& keys = permissionKeys();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            for (const auto& [role, allowed] :
                 {std::pair{salesmanRole, false}, std::pair{managerRole, managerSeeds[i]}})
                db.insert(
                    QStringLiteral("INSERT INTO pos_role_permissions (shop_id, role, action_key, allowed) "
                                   "VALUES (?, ?, ?, ?)"),
                    {shopId, role, keys[i], allowed ? 1 : 0});
        }
        tx.commit();
        return true;
    };
    // The job reports false only for a shop id that is already taken. For the caller the sense is
    // reversed: nullopt means success and a string is the translated message to show.
    const bool created = co_await _worker.run(job);
    if (!created)
        co_return AppTranslations::translate(QStringLiteral("shop_id_already_registered"));
    co_return std::nullopt;
}

QCoro::Task<bool> DatabaseHelper::shopExists(QString shopId)
{
    auto job = [shopId](Connection& db) {
        return db.scalar(QStringLiteral("SELECT 1 FROM pos_shops WHERE shop_id = ?"), {shopId}).isValid();
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::ensureShopRow(QString shopId)
{
    auto job = [shopId](Connection& db) {
        // OR IGNORE skips the insert when it would break a uniqueness constraint, so a row already
        // held under that key keeps its first registration_date. The call can be repeated before
        // each use of the shop.
        db.execute(
            QStringLiteral("INSERT OR IGNORE INTO pos_shops (shop_id, registration_date) VALUES (?, ?)"),
            {shopId, _now()});
    };
    co_await _worker.run(job);
}

// ---- Users and passwords ----

QCoro::Task<bool> DatabaseHelper::_matchesPassword(QVariantMap user, QString password)
{
    // The row must still carry password_hash and password_salt. One that has been through
    // publicUserRow(), or that came from getUsers(), would leave nothing to compare with.
    auto hashing = [user, password] {
        return PasswordHash::matches(user.value(QStringLiteral("password_hash")).toString(), saltOf(user),
                                     password);
    };
    co_return co_await offThread(std::move(hashing));
}

// Call this only after _matchesPassword() has accepted the password for the same row, because the
// password is hashed and stored here without another check. A row with a salt and a current hash
// is left alone; a missing salt or an older hash form leads to a new pair.
QCoro::Task<> DatabaseHelper::_upgradePasswordHash(QVariantMap user, QString password)
{
    const QString oldHash = user.value(QStringLiteral("password_hash")).toString();
    if (saltOf(user) && PasswordHash::isCurrent(oldHash))
        co_return;
    auto hashing = [password] { return PasswordHash::make(password); };
    const PasswordHash::Stored stored = co_await offThread(std::move(hashing));
    const qint64 id = user.value(QStringLiteral("id")).toLongLong();
    auto job = [id, oldHash, stored](Connection& db) {
        // Only over the hash that was matched: a password reset meanwhile wins.
        db.execute(QStringLiteral("UPDATE pos_users SET password_salt = ?, password_hash = ? "
                                  "WHERE id = ? AND password_hash = ?"),
                   {stored.salt, stored.hash, id, oldHash});
    };
    co_await _worker.run(job);
}

// Gives nullopt alike for an unknown username, an inactive user, a shop without a row and a wrong
// password, so the caller cannot tell these cases apart.
QCoro::Task<std::optional<QVariantMap>> DatabaseHelper::login(QString shopId, QString username,
                                                              QString password)
{
    // The inner join leaves out users of a shop that has no shop row: no local sign-in there.
    auto job = [shopId, username](Connection& db) {
        return db.queryOne(
            QStringLiteral("SELECT u.* FROM pos_users u INNER JOIN pos_shops s ON s.shop_id = u.shop_id "
                           "WHERE u.shop_id = ? AND u.username = ? AND u.is_active = 1"),
            {shopId, username});
    };
    const auto user = co_await _worker.run(job);
    // The test for a missing user must come first: it keeps *user from being read when the query
    // found no row.
    if (!user || !co_await _matchesPassword(*user, password))
        co_return std::nullopt;
    co_await _upgradePasswordHash(*user, password);
    // The hash and salt are stripped last, since both the password check and the upgrade read them
    // from this row.
    co_return publicUserRow(*user);
}

// Checks the password alone. Unlike login() it neither joins pos_shops nor asks for is_active = 1,
// so a true result does not mean that the user could sign in.
QCoro::Task<bool> DatabaseHelper::verifyPassword(QString shopId, QString username, QString password)
{
    auto job = [shopId, username](Connection& db) {
        return db.queryOne(QStringLiteral("SELECT * FROM pos_users WHERE shop_id = ? AND username = ?"),
                           {shopId, username});
    };
    const auto user = co_await _worker.run(job);
    if (!user || !co_await _matchesPassword(*user, password))
        co_return false;
    co_await _upgradePasswordHash(*user, password);
    co_return true;
}

// The old password is not asked for, so the caller decides who may do this. The update goes by id
// alone; an upgrade still under way with the previous hash then finds no matching row and leaves
// the new password in place.
QCoro::Task<> DatabaseHelper::resetUserPassword(qint64 userId, QString newPassword)
{
    auto hashing = [newPassword] { return PasswordHash::make(newPassword); };
    const PasswordHash::Stored stored = co_await offThread(std::move(hashing));
    auto job = [userId, stored](Connection& db) {
        db.execute(QStringLiteral("UPDATE pos_users SET password_hash = ?, password_salt = ? WHERE id = ?"),
                   {stored.hash, stored.salt, userId});
    };
    co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getUsers(QString shopId, bool includeInactive)
{
    auto job = [shopId, includeInactive](Connection& db) {
        // Both markers take fixed SQL text, while the shop id is bound as a parameter. Without
        // inactive users the condition reads "WHERE shop_id = ? AND is_active = 1".
        return db.query(
            QStringLiteral("SELECT %1 FROM pos_users WHERE shop_id = ? %2 ORDER BY username")
                .arg(publicUserColumns, includeInactive ? QString() : QStringLiteral("AND is_active = 1")),
            {shopId});
    };
    co_return co_await _worker.run(job);
}

// The new user starts active, and the role is stored as given; syncUserFromServer(), by contrast,
// drops roles it does not know. The returned number is the result of the insert.
QCoro::Task<qint64> DatabaseHelper::insertUser(QString shopId, QString username,
                                               std::optional<QString> firstName,
                                               std::optional<QString> lastName, std::optional<QString> email,
                                               QString mobile, QString password, QString role)
{
    auto hashing = [password] { return PasswordHash::make(password); };
    const PasswordHash::Stored stored = co_await offThread(std::move(hashing));
    auto job = [=](Connection& db) {
        return db.insert(
            QStringLiteral("INSERT INTO pos_users (shop_id, username, first_name, last_name, email, "
                           "mobile, password_hash, password_salt, role, is_active) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"),
            {shopId, username, orNull(firstName), orNull(lastName), orNull(email), mobile, stored.hash,
             stored.salt, role});
    };
    co_return co_await _worker.run(job);
}

// All five columns are written on each call, so an absent name or email does not mean "keep the
// old one". Pass the full set of values. Username, password and active state stay as they are.
QCoro::Task<> DatabaseHelper::updateUser(qint64 userId, std::optional<QString> firstName,
                                         std::optional<QString> lastName, std::optional<QString> email,
                                         QString mobile, QString role)
{
    auto job = [=](Connection& db) {
        db.execute(
            QStringLiteral("UPDATE pos_users SET first_name = ?, last_name = ?, email = ?, mobile = ?, "
                           "role = ? WHERE id = ?"),
            {orNull(firstName), orNull(lastName), orNull(email), mobile, role, userId});
    };
    co_await _worker.run(job);
}

// Removes the row itself. To block sign-in but keep the user, call setUserActive() with false,
// which login() respects.
QCoro::Task<> DatabaseHelper::deleteUser(qint64 userId)
{
    auto job = [userId](Connection& db) {
        db.execute(QStringLiteral("DELETE FROM pos_users WHERE id = ?"), {userId});
    };
    co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::setUserActive(qint64 userId, bool active)
{
    auto job = [userId, active](Connection& db) {
        db.execute(QStringLiteral("UPDATE pos_users SET is_active = ? WHERE id = ?"),
                   {active ? 1 : 0, userId});
    };
    co_await _worker.run(job);
}

// Creates or updates the local row for a username. The lookup and the write are separate jobs,
// with the password work between them. For an existing user, absent values leave their columns
// untouched, the password is rewritten only if it no longer matches, and the user becomes active
// again.
QCoro::Task<> DatabaseHelper::syncUserFromServer(QString shopId, QString username, QString password,
                                                 std::optional<QString> role,
                                                 std::optional<QString> firstName,
                                                 std::optional<QString> lastName,
                                                 std::optional<QString> email, std::optional<QString> mobile)
{
    // An unknown role counts as absent. If "owner" arrives for a user stored as manager, the user
    // stays manager; a new user gets the fallback role chosen below.
    if (role && *role != adminRole && *role != managerRole && *role != salesmanRole)
        role.reset();

    struct Lookup
    {
        std::optional<QVariantMap> user;
        // Looked up only when the user was not found, so it means something only on the insert
        // path.
        bool shopHasUsers = false;
    };
    auto lookupJob = [shopId, username](Connection& db) {
        Lookup lookup;
        lookup.user = db.queryOne(
            QStringLiteral("SELECT * FROM pos_users WHERE shop_id = ? AND username = ?"), {shopId, username});
        if (!lookup.user)
            lookup.shopHasUsers =
                db.scalar(QStringLiteral("SELECT 1 FROM pos_users WHERE shop_id = ? LIMIT 1"), {shopId})
                    .isValid();
        return lookup;
    };
    const Lookup found = co_await _worker.run(lookupJob);

    if (!found.user) {
        auto hashing = [password] { return PasswordHash::make(password); };
        const PasswordHash::Stored stored = co_await offThread(std::move(hashing));
        // Without a usable role, the first user of a shop becomes admin and any later one
        // salesman.
        const QString newRole = role ? *role : (found.shopHasUsers ? salesmanRole : adminRole);
        auto insertJob = [=](Connection& db) {
            db.insert(QStringLiteral(
                          "INSERT INTO pos_users (shop_id, username, first_name, last_name, email, mobile, "
                          "password_hash, password_salt, role, is_active) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"),
                      {shopId, username, orNull(firstName), orNull(lastName), orNull(email),
                       mobile ? *mobile : QString(QLatin1String("")), stored.hash, stored.salt, newRole});
        };
        co_await _worker.run(insertJob);
        co_return;
    }

    // Starting with is_active keeps the SET list from being empty when nothing else has to change,
    // and it reactivates a user who was switched off.
    QStringList assignments = {QStringLiteral("is_active = 1")};
    QVariantList params;
    // A matching hash of an older form is left for the next local sign-in to upgrade.
    if (!co_await _matchesPassword(*found.user, password)) {
        auto hashing = [password] { return PasswordHash::make(password); };
        const PasswordHash::Stored stored = co_await offThread(std::move(hashing));
        // Assignments and parameters must grow in the same order, because the placeholders are
        // bound by position.
        assignments << QStringLiteral("password_salt = ?") << QStringLiteral("password_hash = ?");
        params << stored.salt << stored.hash;
    }
    // An empty mobile is treated as absent here, so it does not wipe a stored number. The column
    // names end up in the SQL as text and must stay fixed.
    const QList<QPair<QString, std::optional<QString>>> fields = {
        {QStringLiteral("role"), role},
        {QStringLiteral("first_name"), firstName},
        {QStringLiteral("last_name"), lastName},
        {QStringLiteral("email"), email},
        {QStringLiteral("mobile"), mobile && !mobile->isEmpty() ? mobile : std::nullopt},
    };
    for (const auto& [column, value] : fields) {
        if (value) {
            assignments << column + QStringLiteral(" = ?");
            params << *value;
        }
    }
    // The id goes last to match the closing WHERE. With a matching password and only a first name
    // given, the statement is "UPDATE pos_users SET is_active = 1, first_name = ? WHERE id = ?"
    // and the parameters are the first name and the id.
    params << found.user->value(QStringLiteral("id"));
    const QString sql =
        QStringLiteral("UPDATE pos_users SET %1 WHERE id = ?").arg(assignments.join(QStringLiteral(", ")));
    auto updateJob = [sql, params](Connection& db) { db.execute(sql, params); };
    co_await _worker.run(updateJob);
}

// ---- Permissions ----

bool DatabaseHelper::hasPermission(Connection& db, const QString& shopId, const QString& role,
                                   const QString& key)
{
    // Admin passes before any lookup, so a row stored for that role has no effect.
    if (role == adminRole)
        return true;
    const QVariant allowed = db.scalar(
        QStringLiteral(
            "SELECT allowed FROM pos_role_permissions WHERE shop_id = ? AND role = ? AND action_key = ?"),
        {shopId, role, key});
    // No stored row means the built-in default. A manager in a shop without rows gets refund,
    // which is true there, but not void_order, which the defaults do not name. A stored row wins
    // even when it refuses what the default would allow.
    if (!allowed.isValid())
        return builtInDefaults(role).value(key, false);
    return allowed.toLongLong() == 1;
}

QCoro::Task<bool> DatabaseHelper::hasPermission(QString shopId, QString role, QString key)
{
    // Answers for admin without queueing a job. Other roles go through the overload above, which
    // runs on the database thread.
    if (role == adminRole)
        co_return true;
    auto job = [shopId, role, key](Connection& db) { return hasPermission(db, shopId, role, key); };
    co_return co_await _worker.run(job);
}

void DatabaseHelper::_requirePermission(Connection& db, const QString& shopId, const QString& role,
                                        const QString& key)
{
    // Meant for use inside a job that already has the connection. Call it before the job's writes,
    // so that the exception leaves before anything is changed.
    if (!hasPermission(db, shopId, role, key))
        throw DbRuleException(QStringLiteral("perm_denied"), key);
}

QCoro::Task<> DatabaseHelper::_requirePermission(QString shopId, QString key)
{
    // The role is copied before the wait, so a change of the session's role while the job is
    // queued does not alter this check.
    const QString role = SessionService::currentRole;
    if (!co_await hasPermission(shopId, role, key))
        throw DbRuleException(QStringLiteral("perm_denied"), key);
}

QCoro::Task<QMap<QString, bool>> DatabaseHelper::getRolePermissions(QString shopId, QString role)
{
    auto job = [shopId, role](Connection& db) {
        // Defaults go in first and stored rows replace them: a manager's give_discount starts
        // false and turns true if its row holds 1. A key with neither a default nor a row is
        // missing from the map. Admin has no defaults, so its map does not show that
        // hasPermission() lets it through.
        QMap<QString, bool> permissions = builtInDefaults(role);
        const auto rows = db.query(
            QStringLiteral(
                "SELECT action_key, allowed FROM pos_role_permissions WHERE shop_id = ? AND role = ?"),
            {shopId, role});
        for (const auto& row : rows)
            permissions.insert(row.value(QStringLiteral("action_key")).toString(),
                               row.value(QStringLiteral("allowed")).toLongLong() == 1);
        return permissions;
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::setRolePermission(QString shopId, QString role, QString key, bool allowed)
{
    auto job = [shopId, role, key, allowed](Connection& db) {
        // Shop, role and key together identify the row, so setting the same permission again
        // changes its allowed value.
        upsertRow(db, QStringLiteral("pos_role_permissions"),
                  {{QStringLiteral("shop_id"), shopId},
                   {QStringLiteral("role"), role},
                   {QStringLiteral("action_key"), key},
                   {QStringLiteral("allowed"), allowed ? 1 : 0}},
                  {QStringLiteral("shop_id"), QStringLiteral("role"), QStringLiteral("action_key")});
    };
    co_await _worker.run(job);
}

// ---- Shop profile and settings ----

QCoro::Task<std::optional<QVariantMap>> DatabaseHelper::getShopInfo(QString shopId)
{
    auto job = [shopId](Connection& db) {
        return db.queryOne(QStringLiteral("SELECT * FROM pos_shop_profiles WHERE shop_id = ?"), {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::saveShopInfo(
    QString shopId, std::optional<QString> name, std::optional<QString> taxNumber,
    std::optional<QString> streetName, std::optional<QString> buildingNumber,
    std::optional<QString> additionalStreetName, std::optional<QString> plotIdentification,
    std::optional<QString> district, std::optional<QString> postalCode, std::optional<QString> city,
    std::optional<QString> stateProvince, std::optional<QString> country, std::optional<QString> phoneNumber,
    std::optional<QString> email, std::optional<QString> bankAccountNumber,
    std::optional<QString> bankDetails, std::optional<QString> receiptMessage)
{
    // Every profile column is in the map, including those whose argument is absent, so the caller
    // must pass the whole profile and not just the changed fields.
    const QVariantMap values = {
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("tax_number"), orNull(taxNumber)},
        {QStringLiteral("street_name"), orNull(streetName)},
        {QStringLiteral("building_number"), orNull(buildingNumber)},
        {QStringLiteral("additional_street_name"), orNull(additionalStreetName)},
        {QStringLiteral("plot_identification"), orNull(plotIdentification)},
        {QStringLiteral("district"), orNull(district)},
        {QStringLiteral("postal_code"), orNull(postalCode)},
        {QStringLiteral("city"), orNull(city)},
        {QStringLiteral("state_province"), orNull(stateProvince)},
        {QStringLiteral("country"), orNull(country)},
        {QStringLiteral("phone_number"), orNull(phoneNumber)},
        {QStringLiteral("email"), orNull(email)},
        {QStringLiteral("bank_account_number"), orNull(bankAccountNumber)},
        {QStringLiteral("bank_details"), orNull(bankDetails)},
        {QStringLiteral("receipt_message"), orNull(receiptMessage)},
    };
    auto job = [values](Connection& db) {
        upsertRow(db, QStringLiteral("pos_shop_profiles"), values, {QStringLiteral("shop_id")});
    };
    co_await _worker.run(job);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseHelper::getAppSettings(QString shopId)
{
    auto job = [shopId](Connection& db) {
        return db.queryOne(QStringLiteral("SELECT * FROM pos_settings WHERE shop_id = ?"), {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::saveAppSettings(QString shopId, QString currencyCode, QString languageCode,
                                              double taxPercent)
{
    auto job = [=](Connection& db) {
        Transaction tx(db);
        // The printer name is not an argument, so the stored one is read and written back with the
        // new values. The transaction keeps the read and the write together.
        const QVariant printer =
            db.scalar(QStringLiteral("SELECT printer_name FROM pos_settings WHERE shop_id = ?"), {shopId});
        upsertRow(db, QStringLiteral("pos_settings"),
                  {{QStringLiteral("shop_id"), shopId},
                   {QStringLiteral("currency_code"), currencyCode},
                   {QStringLiteral("language_code"), languageCode},
                   {QStringLiteral("govt_tax_percent"), taxPercent},
                   {QStringLiteral("printer_name"), printer}},
                  {QStringLiteral("shop_id")});
        tx.commit();
    };
    co_await _worker.run(job);
}

namespace {

// Writes the given settings columns of a shop: an update of its row, or a new row with the
// default currency, language and tax.
void writeSettingsColumns(Connection& db, const QString& shopId,
                          const QList<QPair<QString, QVariant>>& columns)
{
    // The check for a row and the write that depends on it share one transaction. The column list
    // must not be empty, since both statements would then be malformed, and its names go into the
    // SQL as text, so they must be fixed names.
    Transaction tx(db);
    QStringList names;
    QVariantList params;
    for (const auto& [column, value] : columns) {
        names << column;
        params << value;
    }
    if (db.scalar(QStringLiteral("SELECT 1 FROM pos_settings WHERE shop_id = ?"), {shopId}).isValid()) {
        QStringList assignments;
        for (const QString& name : names)
            assignments << name + QStringLiteral(" = ?");
        // The shop id is bound last here because its placeholder stands in the WHERE clause; in
        // the insert below it comes first.
        db.execute(QStringLiteral("UPDATE pos_settings SET %1 WHERE shop_id = ?")
                       .arg(assignments.join(QStringLiteral(", "))),
                   params + QVariantList{shopId});
    } else {
        // One mark per column: for paper_size and auto_print, %2 becomes "?, ?" and the bound
        // values are the shop id, the paper size and the print flag.
        QStringList marks(names.size(), QStringLiteral("?"));
        db.insert(
            QStringLiteral(
                "INSERT INTO pos_settings (shop_id, currency_code, language_code, govt_tax_percent, %1) "
                "VALUES (?, 'BDT', 'en', 0, %2)")
                .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            QVariantList{shopId} + params);
    }
    tx.commit();
}

} // namespace

QCoro::Task<> DatabaseHelper::updatePrinterName(QString shopId, QString printerName)
{
    auto job = [shopId, printerName](Connection& db) {
        writeSettingsColumns(db, shopId, {{QStringLiteral("printer_name"), printerName}});
    };
    co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::updatePrintSettings(QString shopId, std::optional<QString> paperSize,
                                                  std::optional<bool> autoPrint)
{
    // An absent argument leaves its column out, so the stored value survives. When the row has to
    // be created, the column is not named in the insert either.
    QList<QPair<QString, QVariant>> columns;
    if (paperSize)
        columns.append({QStringLiteral("paper_size"), *paperSize});
    if (autoPrint)
        columns.append({QStringLiteral("auto_print"), *autoPrint ? 1 : 0});
    // With nothing to change no job is queued, which also keeps the empty list away from
    // writeSettingsColumns().
    if (columns.isEmpty())
        co_return;
    auto job = [shopId, columns](Connection& db) { writeSettingsColumns(db, shopId, columns); };
    co_await _worker.run(job);
}
