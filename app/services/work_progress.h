#pragma once

#include <QObject>

#include <atomic>

// How far a long piece of work has come, and the user's wish to stop it. The work reports from
// any thread; the signals reach the receivers on their own threads. Stopping happens between
// steps: the work asks `isCancelled()` before each one.
class WorkProgress : public QObject
{
    Q_OBJECT
public:
    explicit WorkProgress(QObject* parent = nullptr);

    // Called by the work.
    void start(qint64 total);
    void advance(qint64 done);
    void finish();

    // Called by whoever shows the work.
    void cancel() { _cancelled = true; }
    bool isCancelled() const { return _cancelled; }
    qint64 total() const { return _total; }
    qint64 done() const { return _done; }

signals:
    void started(qint64 total);
    void advanced(qint64 done, qint64 total);
    void finished();

private:
    std::atomic<bool> _cancelled{false};
    std::atomic<qint64> _total{0};
    std::atomic<qint64> _done{0};
    // Reports from a worker thread are thinned out so the receiver's queue stays short.
    std::atomic<qint64> _reported{-1};
};
