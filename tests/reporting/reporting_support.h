/*
 * Gathers the headers the reporting tests share and gives them a window into the reporting
 * screen's internal state. Its readers ask the screen anew on each call, so a waiting loop can
 * poll the load counters.
 */
#pragma once

#include "pdf_text.h"
#include "screen_fixture.h"
#include "screens/reporting_screen.h"
#include "screens/reporting_screen_dialogs.h"
#include "screens/reporting_screen_rows.h"
#include "widgets/date_picker_dialog.h"

#include <QByteArray>
#include <QCalendarWidget>
#include <QStringList>
#include <QTabBar>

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
    // Goes through the tab bar, so the screen reacts as to a user's choice; choosing the current
    // index again emits no currentChanged.
    void selectTab(int tab) const { s->_tabController->setCurrentIndex(tab); }

    static QLineEdit* password(DayCloseDialog* d) { return d->_password; }

    // Not owned; the screen must outlive this object.
    ReportingScreen* s;
};
