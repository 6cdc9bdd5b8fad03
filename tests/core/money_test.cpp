/*
 * Checks rounding and number text at the values where binary doubles and decimal text part ways.
 * Money is tested for rounding to a given number of places and for the place of its symbol,
 * Numbers for the text it writes and for what it refuses to read.
 */
#include "services/money.h"

#include <gtest/gtest.h>

namespace {

TEST(MoneyTest, RoundsHalvesAwayFromZeroOnTheExactValue)
{
    // The stored double decides, not the typed digits: 0.125 is exact in binary and goes up to
    // 0.13, while 9.995 is stored slightly below and gives 9.99.
    const struct
    {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.13"},   // exact tie
        {12.5, 0, "13"},
        {-12.5, 0, "-13"},
        {-0.125, 2, "-0.13"},
        {1.005, 2, "1.00"},   // the double lies below 1.005
        {2.675, 2, "2.67"},
        {0.5, 0, "1"},
        {1.5, 0, "2"},
        {2.5, 0, "3"},
        {-0.001, 2, "0.00"},  // no negative zero
        {1234567.891, 2, "1234567.89"},
        {9.995, 2, "9.99"},
        {99.5, 0, "100"},
        {0.0, 2, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money::amount(c.value, c.decimals).toStdString(), c.text) << c.value << " @" << c.decimals;
}

TEST(MoneyTest, SymbolDirectlyBeforeAmount)
{
    EXPECT_EQ(Money::format(-5.5, 2, QStringLiteral("$")), QStringLiteral("$-5.50"));
    EXPECT_DOUBLE_EQ(Money::round(0.125, 2), 0.13);
}

TEST(NumbersTest, PlainFormReadsBack)
{
    EXPECT_EQ(Numbers::plain(3), QStringLiteral("3.0"));
    EXPECT_EQ(Numbers::plain(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(Numbers::plain(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(Numbers::plain(-2), QStringLiteral("-2.0"));
}

TEST(NumbersTest, ParsesStrictly)
{
    EXPECT_EQ(Numbers::parse(QStringLiteral(" 12.50 ")), 12.5);
    EXPECT_EQ(Numbers::parse(QStringLiteral("-3")), -3.0);
    // 1e999 overflows a double; it gives no value instead of infinity.
    for (const char* bad : {"", "  ", "nan", "inf", "-inf", "12abc", "1,5", "0x10", "1e999"})
        EXPECT_FALSE(Numbers::parse(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(Numbers::parseInt(QStringLiteral("42")), 42);
    EXPECT_FALSE(Numbers::parseInt(QStringLiteral("4.2")).has_value());
}

} // namespace
