#pragma once

// await(task) runs a task to its end on the test's event loop and hands back its value, rethrowing
// what it threw. A task that has not finished after the time-out (30 s unless given) throws
// AwaitTimeout, so the test fails instead of hanging. (QCoro::waitFor never returns when the task
// throws, nor for a task that has already finished.)
//
// waitUntil(condition, ms) spins the event loop on a short QCoro timer until the condition holds;
// false once the time-out (5 s unless given) has passed. It never sleeps the thread.
//
//     const qint64 id = await(store().insertCustomer(shop, "Rana", "017", std::nullopt));
//     ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

class AwaitTimeout : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace testing_support {

inline constexpr std::chrono::milliseconds awaitTimeout{30000};

// Lives on the heap and is shared with the runner: a task that outlives its time-out still has
// somewhere to write when it ends later.
template <typename T>
struct AwaitState
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->result = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace testing_support

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = testing_support::awaitTimeout)
{
    auto state = std::make_shared<testing_support::AwaitState<T>>();
    QEventLoop loop;
    state->loop = &loop;
    auto runner = testing_support::capture(std::move(task), state);
    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeout);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done)
        throw AwaitTimeout("await(): the task did not finish within " + std::to_string(timeout.count()) +
                           " ms");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        auto tick = QCoro::sleepFor(std::chrono::milliseconds(5));
        await(std::move(tick));
        // Widgets closed with deleteLater go now, as a person would see them gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
