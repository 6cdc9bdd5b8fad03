// The test support's own promises: await() hands back values and errors, and fails a task that
// never ends instead of hanging the suite.
#include "await.h"

#include <QCoro/QCoroSignal>
#include <QObject>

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

// Ends only when `object` goes.
QCoro::Task<int> untilGone(QObject* object)
{
    co_await qCoro(object, &QObject::destroyed);
    co_return 1;
}

TEST(AwaitTest, HandsBackTheValueAndRethrowsTheError)
{
    EXPECT_EQ(await(answerSoon()), 42);
    EXPECT_THROW(await(failSoon()), std::logic_error);
}

TEST(AwaitTest, ATaskThatNeverEndsFailsAfterItsTimeOut)
{
    auto object = std::make_unique<QObject>();
    EXPECT_THROW(await(untilGone(object.get()), std::chrono::milliseconds(20)), AwaitTimeout);
    // The abandoned task may still end later without touching the finished await.
    object.reset();
    int turns = 0;
    EXPECT_TRUE(waitUntil([&] { return ++turns > 2; }));
    EXPECT_FALSE(waitUntil([] { return false; }, 20));
}

} // namespace
