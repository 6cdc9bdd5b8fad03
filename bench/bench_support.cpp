#include "bench_support.h"

#include "await.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/preferences.h"
#include "services/session_service.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>

namespace BenchSupport {

QList<QVariantMap> productRows(int count)
{
    static const char* brands[] = {"Golden", "Fresh",  "Royal", "Daily",   "Green",
                                   "Sunny",  "Prime",  "Happy", "Classic", "Pure",
                                   "Nature", "Silver", "Ocean", "Family",  "Premium"};
    static const char* items[] = {"Basmati Rice",  "Chocolate Bar",  "Green Tea",       "Milk Powder",
                                  "Sunflower Oil", "Tomato Ketchup", "Butter Cookies",  "Orange Juice",
                                  "Dish Soap",     "Toothpaste",     "Shampoo",         "Lentils",
                                  "Sugar",         "Salt",           "Instant Noodles", "Coffee Beans",
                                  "Peanut Butter", "Corn Flakes",    "Mineral Water",   "Hand Wash"};
    static const char* sizes[] = {"100 g",  "250 g",  "500 g", "1 kg", "5 kg",
                                  "250 ml", "500 ml", "1 l",   "2 l"};
    QRandomGenerator rng(7);
    QList<QVariantMap> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name =
            QString::fromLatin1(brands[rng.bounded(int(std::size(brands)))]) + QLatin1Char(' ') +
            QString::fromLatin1(items[rng.bounded(int(std::size(items)))]) + QLatin1Char(' ') +
            QString::fromLatin1(sizes[rng.bounded(int(std::size(sizes)))]) + QLatin1Char(' ') +
            QString::number(i);
        const QVariant barcode = rng.bounded(10) < 8
                                     ? QVariant(QString::number(8900000000000LL + rng.bounded(99999999)))
                                     : QVariant();
        rows.append({{QStringLiteral("id"), i + 1},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("barcode"), barcode},
                     {QStringLiteral("price"), 10.0 + i % 90},
                     {QStringLiteral("stock"), i % 7}});
    }
    return rows;
}

void spinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(0);
    if (!done())
        loop.exec();
}

int runShopBenchmarks(int argc, char** argv, const std::function<void()>& fill)
{
    // The offscreen platform's note about window size hints would drown the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s%s\n", type == QtDebugMsg ? "" : "warning: ", qPrintable(message));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Preferences::useFile(dir.filePath(QStringLiteral("preferences.ini")));
    QDir().mkpath(dir.filePath(QStringLiteral("databases")));
    QDir().mkpath(dir.filePath(QStringLiteral("documents")));
    AppPaths::setDatabasesFolder(dir.filePath(QStringLiteral("databases")));
    AppPaths::setDocumentsFolder(dir.filePath(QStringLiteral("documents")));
    SessionService::currentShopId = shopId;
    SessionService::currentUsername = QStringLiteral("bench");
    SessionService::currentRole = QStringLiteral("admin");
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    await(DatabaseHelper::instance().close());
    return 0;
}

} // namespace BenchSupport
