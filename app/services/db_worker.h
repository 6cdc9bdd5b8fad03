#pragma once

#include "services/sqlite_db.h"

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

    // Takes a named job only. g++ 12 destroys a capturing lambda temporary that appears inside a
    // co_await expression twice (its captured strings are then freed twice), so write
    //     auto job = [=](Connection& db) { ... };
    //     co_return co_await _worker.run(job);
    // never `co_await _worker.run([=](Connection& db) { ... })`.
    template <typename F>
    auto run(F& namedJob) -> QCoro::Task<std::invoke_result_t<F&, Connection&>>
    {
        using R = std::invoke_result_t<F&, Connection&>;
        auto future = QtConcurrent::run(&_pool, [this, job = namedJob]() mutable {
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

    template <typename F>
        requires(!std::is_lvalue_reference_v<F>)
    void run(F&& temporaryJob) = delete; // name the job first: see above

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
