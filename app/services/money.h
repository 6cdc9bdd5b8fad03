#pragma once

#include <QString>

#include <optional>

// Money and number texts. Rounding is half away from zero on the exact binary value, the way a
// cashier rounds: 0.125 -> 0.13 (exact tie), 1.005 -> 1.00 (the double is just below the tie).
namespace Money {

// Bare amount with `decimals` decimals (0..6); "-" for negatives, no grouping.
QString amount(double value, int decimals = 2);
// Currency symbol directly followed by the amount.
QString format(double value, int decimals = 2);
QString format(double value, int decimals, const QString& symbol);
// The rounded value itself.
double round(double value, int decimals);
// The amount the way the store keeps it: value x 100 rounded half away from zero, over 100. Every
// amount of a sale is shown and compared in this form, so the screen and the store never differ.
double roundCents(double value);

} // namespace Money

namespace Numbers {

// Shortest text that reads back to the same value; whole numbers keep ".0" (3 -> "3.0").
QString plain(double value);
// Strict: surrounding blanks allowed; empty, "nan", "inf", hex and trailing garbage are refused.
std::optional<double> parse(const QString& text);
std::optional<qint64> parseInt(const QString& text);
// The largest amount any field takes: far above a small shop's figures, and far below where
// sums of cents lose their precision in a double.
inline constexpr double maxAmount = 999999999.99;
// A finite amount from 0 to maxAmount.
bool saneAmount(double value);
// parse() held to saneAmount().
std::optional<double> parseAmount(const QString& text);

} // namespace Numbers
