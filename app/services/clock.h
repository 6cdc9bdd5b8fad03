#pragma once

#include <QDateTime>

// The local wall clock of the screens that compute periods from "now". Tests fix it.
namespace Clock {

QDateTime now();
// A valid time fixes the clock at it; an invalid one gives the real clock back.
void setFixed(const QDateTime& time);

} // namespace Clock
