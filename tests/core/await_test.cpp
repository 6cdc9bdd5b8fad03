// The test support's own promises: await() hands back values and errors, and fails a task that
// never ends instead of hanging the suite.
#include "await.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QCoro::Task<int> answerSoon()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return 42;
}

QCoro::Task<> failSoon()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::logic_error("refused");
}

QCoro::Task<int> never(QTimer* idle)
{
    co_await qCoro(idle, &QTimer::timeout);
    co_return 1;
}

TEST(AwaitTest, HandsBackTheValueAndRethrowsTheError)
{
    EXPECT_EQ(await(answerSoon()), 42);
    EXPECT_THROW(await(failSoon()), std::logic_error);
}

TEST(AwaitTest, ATaskThatNeverEndsFailsAfterItsTimeOut)
{
    auto idle = std::make_unique<QTimer>();
    EXPECT_THROW(await(never(idle.get()), std::chrono::milliseconds(20)), AwaitTimeout);
    // The abandoned task may still end later without touching the finished await.
    bool fired = false;
    QObject::connect(idle.get(), &QTimer::timeout, [&] { fired = true; });
    idle->setSingleShot(true);
    idle->start(0);
    EXPECT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_FALSE(waitUntil([] { return false; }, 20));
}

} // namespace
