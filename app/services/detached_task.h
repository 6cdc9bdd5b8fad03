#pragma once

#include <QCoro/QCoroTask>

// Starts a task without awaiting it. What it throws is logged as "<tag> <error>" and goes no
// further: a task started this way has nobody to report to. The task guards its own object with a
// QPointer, as every coroutine of a QObject does.
void runDetached(QCoro::Task<> task, const char* tag);
