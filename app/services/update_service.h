#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QObject;

// Asks the shop server once per run whether a newer version exists and offers its download page.
// The request goes through the server client's transport (same frame, same failure kinds) without
// a sign-in token.
class UpdateService
{
public:
    // The prompt is a widget; this library has none, so the UI installs it. It completes when the
    // prompt has closed.
    using Prompt = QCoro::Task<> (*)(QObject* context, QString currentVersion, QString downloadUrl,
                                     QString latestVersion);

    // The platform channel that opens web addresses in the browser.
    static constexpr const char* launcherChannel = "tavlo/url_launcher";

    // Runs once per process, whatever its outcome; never fails. The context is the login screen: no
    // prompt once it is gone or hidden.
    static QCoro::Task<> checkOnLaunch(QObject* context);

    // Opens the download page in the system's browser through the URL launcher.
    static QCoro::Task<> openDownloadPage(QString url);

    static void setPrompt(Prompt prompt);
    // Where "update now" leads when the server names no address.
    static QString defaultDownloadUrl();

private:
    friend class UpdateServiceTestAccess; // the update tests compare versions and start afresh through it

    // Whether version text `latest` is higher than `current`; build numbers after "+" are ignored.
    static bool _isNewer(const QString& latest, const QString& current);

    static QCoro::Task<> _showPopup(QObject* context, QString currentVersion, QString downloadUrl,
                                    QString latestVersion);

    static bool _hasChecked();
    // Forgets that the check ran (tests).
    static void _reset();
};
