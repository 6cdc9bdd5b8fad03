#pragma once

#include "screen_fixture.h"
#include "screens/reporting_screen.h"
#include "screens/reporting_screen_dialogs.h"
#include "screens/reporting_screen_rows.h"
#include "widgets/date_picker_dialog.h"

#include <QByteArray>
#include <QCalendarWidget>
#include <QProcess>
#include <QStringList>
#include <QTabBar>
#include <QTemporaryFile>

// Reaches the reporting screen's state.
class ReportingScreenTestAccess
{
public:
    explicit ReportingScreenTestAccess(ReportingScreen* screen) : s(screen) {}

    QDateTime start() const { return s->_startDate; }
    QDateTime end() const { return s->_endDate; }
    QString periodLabel() const { return s->_periodLabel(); }
    int loadsStarted(int tab) const { return s->_loadsStarted[tab]; }
    int loadsFinished(int tab) const { return s->_loadsFinished[tab]; }
    bool dayClosed() const { return s->_dayClosed; }
    QTabBar* tabs() const { return s->_tabController; }
    QWidget* tabContent(int tab) const { return s->_tabContent[tab]; }
    bool salesLoading() const { return s->_salesLoading; }
    void selectTab(int tab) const { s->_tabController->setCurrentIndex(tab); }

    static QLineEdit* password(DayCloseDialog* d) { return d->_password; }

    ReportingScreen* s;
};

// The text of a PDF as pdftotext reads it, one folded line per line, empty lines dropped.
inline QStringList pdfLines(const QByteArray& bytes)
{
    QTemporaryFile file(QStringLiteral("report_XXXXXX.pdf"));
    if (!file.open())
        return {};
    file.write(bytes);
    file.flush();
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
    if (!tool.waitForFinished(60000))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString folded = line.simplified();
        if (!folded.isEmpty())
            lines.append(folded);
    }
    return lines;
}
