#include "services/detached_task.h"

#include <QDebug>

#include <exception>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, const char* tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << tag << e.what();
    } catch (...) {
        qDebug().noquote() << tag << "unknown error";
    }
}

} // namespace

void runDetached(QCoro::Task<> task, const char* tag)
{
    // The returned task is dropped at once; its frame lives on until the coroutine ends.
    guarded(std::move(task), tag);
}
