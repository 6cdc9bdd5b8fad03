/*
 * Sets up a signed-in counter against the fake server and gives the tests their helpers for
 * writing rows, running queries and reading the server's log. SetUp goes from the server to the
 * environment, the credential store, the shop and its token, then opens counter "a" and stores the
 * session. The sync service is a singleton, so TearDown has to undo what was set on it.
 */
#include "sync_fixture.h"

#include "services/app_paths.h"
#include "services/preferences.h"
#include "services/session_service.h"
#include "services/sync_schema.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>

void SyncTest::SetUp()
{
    StoreTest::SetUp();
    ASSERT_TRUE(server.listen());
    setEnv(
        {{QStringLiteral("API_BASE_URL"), server.baseUrl()}, {QStringLiteral("API_KEY"), server.apiKey()}});
    auto credentials = std::make_unique<MemoryCredentialStore>();
    // The pointer is taken before the move. The service owns the store from then on, and tokens
    // only looks into it.
    tokens = credentials.get();
    sync().setCredentialStore(std::move(credentials));
    sync().reset();
    sync().setTimeScale(timeScale);
    server.addShop(shop, owner, QStringLiteral("01700000000"), password);
    token = server.issueToken(shop, owner);
    SessionService::currentUsername = owner;
    useCounter(QStringLiteral("a"));
    // Needs both tokens and token, which are set above.
    storeSession();
}

void SyncTest::TearDown()
{
    sync().reset();
    sync().setTimeScale(1.0);
    resetEnv();
    StoreTest::TearDown();
}

void SyncTest::useCounter(const QString& name)
{
    // The database is closed before the folders change and opened again at the end. Using an
    // earlier name returns to that counter's file with its rows, since mkpath accepts existing
    // folders.
    await(store().close());
    const QString databases = path(QStringLiteral("counter-%1/databases").arg(name));
    const QString documents = path(QStringLiteral("counter-%1/documents").arg(name));
    QDir().mkpath(databases);
    QDir().mkpath(documents);
    AppPaths::setDatabasesFolder(databases);
    AppPaths::setDocumentsFolder(documents);
    counterName = name;
    await(store().database());
}

void SyncTest::storeSession()
{
    Preferences::store().setValue(QStringLiteral("sync_shop_id"), shop);
    Preferences::flush();
    await(tokens->write(SyncServiceTestAccess::tokenKeyFor(shop), token));
}

void SyncTest::executeUntracked(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) {
        Transaction tx(db);
        runWithoutSyncTracking(db, [&] { db.execute(sql, params); });
        tx.commit();
    };
    await(store().run(job));
}

// The default condition "1" is true for each row, so count(table) counts the whole table.
qint64 SyncTest::count(const QString& table, const QString& where)
{
    // Table names and conditions are the tests' own constants.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
}

qint64 SyncTest::cursor()
{
    // The inner SELECT gives NULL when the shop has no state row, and COALESCE turns that into 0,
    // so a counter that has never synced reads as 0.
    return scalar(
               QStringLiteral("SELECT COALESCE((SELECT cursor FROM sync_shop_state WHERE shop_id = ?), 0)"),
               {shop})
        .toLongLong();
}

qint64 SyncTest::givenRawProduct(const QString& name, double price, const QVariant& imagePath,
                                 const QString& shopId)
{
    auto job = [=](Connection& db) {
        return db.insert(
            QStringLiteral("INSERT INTO pos_products (shop_id, name, price, image_path) VALUES (?, ?, ?, ?)"),
            {shopId, name, price, imagePath});
    };
    return await(store().run(job));
}

// Pushes and pulls go to the same sync.php and differ only in the action field of the body.
QList<QJsonObject> SyncTest::pushBodies() const
{
    QList<QJsonObject> bodies;
    for (const auto& request : server.requests(QStringLiteral("sync.php"))) {
        if (request.json.value(QStringLiteral("action")) == QStringLiteral("push"))
            bodies.append(request.json);
    }
    return bodies;
}

QList<QList<QJsonObject>> SyncTest::pushedRecords(const QString& table) const
{
    QList<QList<QJsonObject>> batches;
    for (const QJsonObject& body : pushBodies()) {
        QList<QJsonObject> records;
        for (const QJsonValue& change : body.value(QStringLiteral("changes")).toArray()) {
            if (change.toObject().value(QStringLiteral("table")) == table)
                records.append(change.toObject().value(QStringLiteral("record")).toObject());
        }
        // Requests without a record of this table are skipped, so the result counts the table's
        // batches, in the order sent, and not all pushes.
        if (!records.isEmpty())
            batches.append(records);
    }
    return batches;
}

int SyncTest::pullCount() const
{
    int pulls = 0;
    for (const auto& request : server.requests(QStringLiteral("sync.php")))
        pulls += request.json.value(QStringLiteral("action")) == QStringLiteral("pull") ? 1 : 0;
    return pulls;
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // An alpha of 128 makes the picture half transparent.
    image.fill(QColor(200, 40, 40, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString dataUrlOf(const QByteArray& bytes, const QString& mediaType)
{
    return QStringLiteral("data:") + mediaType + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}
