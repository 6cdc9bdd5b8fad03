#pragma once

#include "sqlite_db.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// Owns the one SQLite connection and the one thread it lives on. Every job runs there, one after
// the other, so a job is the unit of atomicity: a transaction never spans a co_await.
class DbWorker
{
public:
    // `opener` runs inside the first job that finds the connection closed (again after a failure),
    // so every early caller waits for the same opening.
    explicit DbWorker(std::function<void(Connection&)> opener);
    ~DbWorker();

    template <typename F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F&, Connection&>>
    {
        using R = std::invoke_result_t<F&, Connection&>;
        auto future = QtConcurrent::run(&_pool, [this, job = std::move(job)]() mutable {
            Outcome<R> outcome;
            try {
                ensureOpen();
                if constexpr (std::is_void_v<R>)
                    job(_connection);
                else
                    outcome.value.emplace(job(_connection));
            } catch (...) {
                // Any exception type crosses back to the awaiting coroutine unchanged.
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        Outcome<R> outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome.value);
    }

    // Closes the connection (the next job opens it again). Tests use it between cases.
    QCoro::Task<> close();

private:
    template <typename R>
    struct Outcome
    {
        std::optional<R> value;
        std::exception_ptr error;
    };

    void ensureOpen();

    QThreadPool _pool;
    Connection _connection;
    std::function<void(Connection&)> _opener;
};

template <>
struct DbWorker::Outcome<void>
{
    std::exception_ptr error;
};
