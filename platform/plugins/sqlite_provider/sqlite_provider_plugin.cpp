#include "sqlite_provider_plugin.h"

#include "plugin_support.h"

#include <sqlite3.h>

namespace {
// (A named function: g++ 12 mis-mangles coroutine lambdas inside extern "C" functions.)
QCoro::Task<QVariant> handle(QString method, QVariantMap)
{
    if (method == QLatin1String("version"))
        co_return QString::fromLatin1(sqlite3_libversion());
    throw tavlo::platform::ChannelError(QStringLiteral("tavlo/sqlite"), method, QStringLiteral("unknown method"));
}
} // namespace

// On Linux the SQLite library comes from the system and is linked directly; the plug-in only
// tells which version the app will get.
extern "C" void TavloSqliteProviderPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/sqlite"), handle);
}
