#include "services/work_progress.h"

WorkProgress::WorkProgress(QObject* parent) : QObject(parent) {}

void WorkProgress::start(qint64 total)
{
    _total = total;
    _done = 0;
    _reported = -1;
    emit started(total);
}

void WorkProgress::advance(qint64 done)
{
    _done = done;
    const qint64 total = _total;
    // About two hundred reports over the whole work, and always the last one.
    const qint64 step = std::max<qint64>(1, total / 200);
    if (done != total && _reported >= 0 && done - _reported < step)
        return;
    _reported = done;
    emit advanced(done, total);
}

void WorkProgress::finish()
{
    emit finished();
}
