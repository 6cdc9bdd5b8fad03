#include "url_launcher_plugin.h"

#include "plugin_support.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
// "launch" {url} -> bool. Only web addresses are opened: a server-supplied address must not be
// able to start a local program or open a file.
QCoro::Task<QVariant> handle(QString method, QVariantMap args)
{
    if (method != QLatin1String("launch"))
        throw tavlo::platform::ChannelError(QStringLiteral("tavlo/url_launcher"), method, QStringLiteral("unknown method"));
    const QUrl url(args.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return false;
    co_return QDesktopServices::openUrl(url);
}
} // namespace

extern "C" void TavloUrlLauncherPluginRegister(TavloPluginRegistrarRef registrar)
{
    if (auto* messenger = tavlo::platform::messengerOf(registrar))
        messenger->setHandler(QStringLiteral("tavlo/url_launcher"), handle);
}
