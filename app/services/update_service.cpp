/*
 * Asks the server for its latest version and, when that is higher than the running one, hands both
 * versions and a download address to a prompt that the UI has installed. The launch check goes
 * through the request, the comparison, the visibility test and the prompt in that order, and stops
 * at the first stage that gives no reason to go on. The run-once flag and the prompt pointer are
 * shared by the static methods for the whole process.
 */
#include "services/update_service.h"

#include "services/server_client.h"

#include "messenger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>

#ifndef TAVLO_DOWNLOAD_URL
#define TAVLO_DOWNLOAD_URL "https://www.tavlopos.com/download"
#endif

namespace {

bool checked = false;
UpdateService::Prompt installedPrompt = nullptr;

// Keeps only the digits of each dotted piece: "v2.10.3+57" drops "+57" and gives 2, 10, 3. A piece
// without digits counts as 0, so the list is never empty, not even for empty text.
QList<qint64> versionPieces(const QString& version)
{
    QList<qint64> pieces;
    const QString release = version.section(QLatin1Char('+'), 0, 0);
    for (const QString& piece : release.split(QLatin1Char('.'))) {
        QString digits;
        for (const QChar c : piece) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        }
        pieces.append(digits.isEmpty() ? 0 : digits.toLongLong());
    }
    return pieces;
}

// A widget context counts as shown only while visible (a page covered by another in the navigator
// is hidden); a context without that property counts while it exists.
bool isShown(const QPointer<QObject>& context)
{
    if (!context)
        return false;
    const QVariant visible = context->property("visible");
    return !visible.isValid() || visible.toBool();
}

void logSkipped(const QString& reason)
{
    qDebug().noquote() << QStringLiteral("UPDATE CHECK SKIPPED: ") + reason;
}

} // namespace

QCoro::Task<> UpdateService::checkOnLaunch(QObject* context)
{
    using namespace std::chrono_literals;
    if (checked)
        co_return;
    // Set first, so a failed check is not repeated in this run.
    checked = true;
    // The screen can be destroyed while the coroutine waits for the server. The guarded pointer
    // then turns null, where the raw one would dangle.
    QPointer<QObject> screen(context);

    try {
        const QString current = QCoreApplication::applicationVersion().trimmed();
        // Without a version of our own every release would look newer.
        if (current.isEmpty()) {
            logSkipped(QStringLiteral("the application version is unknown"));
            co_return;
        }
        const JsonFields body;
        const std::optional<QString> noToken;
        const std::chrono::milliseconds timeout = 8s;
        QJsonObject answer;
        // The two failures caught here end the check silently; anything else that is thrown goes
        // on to the outer handlers and is logged.
        try {
            answer = co_await ServerClient::instance().postRaw(QStringLiteral("app_version.php"), body,
                                                               noToken, timeout);
        } catch (const ServerClient::ServerRejected&) {
            // An answer whose "ok" is not true ends the check without a word.
            co_return;
        } catch (const ServerClient::SessionExpired&) {
            co_return;
        }

        // Going through a variant accepts a JSON number as well as text. A missing or null field
        // becomes empty text, which ends the check below.
        const QString latest = answer.value(QLatin1String("latest_version")).toVariant().toString().trimmed();
        if (latest.isEmpty() || !_isNewer(latest, current))
            co_return;
        QString url = answer.value(QLatin1String("download_url")).toVariant().toString().trimmed();
        if (url.isEmpty())
            url = defaultDownloadUrl();
        // Tested after the wait, because the user may have left the screen meanwhile. Nothing
        // suspends between this test and the call below, so the pointer is still good when it is
        // passed on.
        if (!isShown(screen))
            co_return;
        co_await _showPopup(screen.data(), current, url, latest);
    } catch (const std::exception& e) {
        logSkipped(QString::fromUtf8(e.what()));
    } catch (...) {
        logSkipped(QStringLiteral("unknown error"));
    }
}

// Compares piece by piece as numbers, so "1.10" beats "1.9", which a text comparison would get
// wrong. Missing pieces count as 0: "1.2" and "1.2.0" are equal, and equal versions are not newer.
bool UpdateService::_isNewer(const QString& latest, const QString& current)
{
    const QList<qint64> a = versionPieces(latest);
    const QList<qint64> b = versionPieces(current);
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QCoro::Task<> UpdateService::_showPopup(QObject* context, QString currentVersion, QString downloadUrl,
                                        QString latestVersion)
{
    // Read only when the popup is due, so the prompt may be installed while the request is still
    // running. Without one the check ends here, and its single run is used up.
    const Prompt prompt = installedPrompt;
    if (!prompt || !context)
        co_return;
    co_await prompt(context, std::move(currentVersion), std::move(downloadUrl), std::move(latestVersion));
}

QCoro::Task<> UpdateService::openDownloadPage(QString url)
{
    // The plug-in opens web addresses only, so a server-supplied address cannot start anything else.
    QVariantMap args;
    args.insert(QStringLiteral("url"), url);
    const QString channel = QString::fromLatin1(launcherChannel);
    const QString method = QStringLiteral("launch");
    co_await tavlo::platform::Messenger::instance().invoke(channel, method, args);
}

void UpdateService::setPrompt(Prompt prompt)
{
    installedPrompt = prompt;
}

QString UpdateService::defaultDownloadUrl()
{
    return QStringLiteral(TAVLO_DOWNLOAD_URL);
}

bool UpdateService::_hasChecked()
{
    return checked;
}

// The installed prompt stays in place; only the run-once flag is cleared.
void UpdateService::_reset()
{
    checked = false;
}
