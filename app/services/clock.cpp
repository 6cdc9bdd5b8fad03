/*
 * Returns the real local time unless a valid fixed time is held in a function-local static.
 */
#include "services/clock.h"

namespace {

QDateTime& fixedTime()
{
    static QDateTime time;
    return time;
}

} // namespace

namespace Clock {

QDateTime now()
{
    return fixedTime().isValid() ? fixedTime() : QDateTime::currentDateTime();
}

void setFixed(const QDateTime& time)
{
    fixedTime() = time;
}

} // namespace Clock
