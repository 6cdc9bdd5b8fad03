#pragma once

// FixedTime: for the life of the object, local times are those of `zone` (a TZ name such as
// "Europe/London") and Clock::now() reads `now` (the real clock when `now` is invalid).
//
//     FixedTime time("Europe/London", QDateTime(QDate(2025, 3, 31), QTime(0, 30)));

#include "services/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <ctime>

class FixedTime
{
public:
    FixedTime(const char* zone, const QDateTime& now = QDateTime())
        : _zone(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
        Clock::setFixed(now);
    }
    ~FixedTime()
    {
        Clock::setFixed(QDateTime());
        if (_had)
            qputenv("TZ", _zone);
        else
            qunsetenv("TZ");
        tzset();
    }
    FixedTime(const FixedTime&) = delete;
    FixedTime& operator=(const FixedTime&) = delete;

    // Moves the clock; the zone stays.
    static void setNow(const QDateTime& now) { Clock::setFixed(now); }

private:
    QByteArray _zone;
    bool _had;
};
