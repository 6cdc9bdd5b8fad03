/*
 * Runs work on one connection through a single-thread pool whose thread does not expire.
 */
#include "services/db_worker.h"

DbWorker::DbWorker(std::function<void(Connection&)> opener) : _opener(std::move(opener))
{
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

DbWorker::~DbWorker()
{
    _pool.waitForDone();
    _connection.close();
}

void DbWorker::ensureOpen()
{
    if (_connection.isOpen())
        return;
    try {
        _opener(_connection);
    } catch (...) {
        // A half-open connection could pass the isOpen() check next time and skip the opener.
        _connection.close();
        throw;
    }
}

QCoro::Task<> DbWorker::close()
{
    auto future = QtConcurrent::run(&_pool, [this] { _connection.close(); });
    co_await future;
}
