/*
 * Turns doubles into money and number texts and back. Money::amount, format and round share
 * roundedText, which detects exact halves by integer arithmetic and carries them upwards in the
 * decimal text, leaving other values to snprintf. roundCents takes a different route, through
 * floating-point multiplication. The Numbers functions use to_chars and from_chars, and the
 * parsers report refused input as nullopt.
 */
#include "services/money.h"

#include "services/settings_service.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// True when value * 10^decimals lies exactly halfway between two integers.
bool isExactTie(double value, int decimals)
{
    // For 0.125 and 2 decimals, frexp gives 0.5 and exponent -2, so intMant is 2^52 and shift is
    // 55. scaled becomes 2^53 * 100; divided by 2^55 that is 25, an odd whole number, so this is a
    // tie.
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent); // value = m * 2^exponent, m in [0.5, 1)
    if (mantissa == 0.0)
        return false;
    // Integer mantissa of 53 bits: value = intMant * 2^(exponent - 53).
    const auto intMant = static_cast<unsigned __int128>(std::ldexp(mantissa, 53));
    const int shift = 53 - exponent; // value = intMant / 2^shift
    if (shift <= 0)
        return false; // an integer
    // With at most 6 decimals this stays below 2^74, so it fits in 128 bits and cannot be a
    // multiple of 2^127 or more.
    unsigned __int128 scaled = intMant * 2;
    for (int i = 0; i < decimals; ++i)
        scaled *= 10;
    // 2 * value * 10^d must be an odd integer: scaled / 2^shift odd.
    if (shift >= 127)
        return false;
    const unsigned __int128 divisor = static_cast<unsigned __int128>(1) << shift;
    if (scaled % divisor != 0)
        return false;
    return ((scaled / divisor) & 1) == 1;
}

std::string printFixed(double value, int decimals)
{
    // The largest double has 309 digits before the point, so 400 bytes hold it with 7 decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Adds one unit in the last place to a non-negative decimal text.
std::string incrementLast(std::string digits)
{
    // The carry runs leftwards past the point: "9.99" becomes "0.00" and then gains a leading 1,
    // giving "10.00".
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
        if (digits[i] == '.')
            continue;
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return digits;
        }
    }
    return "1" + digits;
}

std::string roundedText(double value, int decimals)
{
    const bool negative = std::signbit(value) && value != 0.0;
    const double magnitude = std::fabs(value);
    std::string text;
    if (isExactTie(magnitude, decimals)) {
        // The (d+1)-digit form is exact here and ends in 5: drop it and round up.
        std::string exact = printFixed(magnitude, decimals + 1);
        // 0.125 gives "0.125", then "0.12", then "0.13"; 2.5 with no decimals gives "2.", loses
        // the point and becomes "3".
        exact.pop_back();
        if (!exact.empty() && exact.back() == '.')
            exact.pop_back();
        text = incrementLast(exact);
    } else {
        text = printFixed(magnitude, decimals); // correctly rounded, and not a tie
    }
    // -0.001 with 2 decimals rounds to "0.00" and must not print as "-0.00".
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + text;
}

} // namespace

namespace Money {

QString amount(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    decimals = std::clamp(decimals, 0, 6);
    return QString::fromStdString(roundedText(value, decimals));
}

QString format(double value, int decimals)
{
    return format(value, decimals, SettingsService::currency());
}

QString format(double value, int decimals, const QString& symbol)
{
    return symbol + amount(value, decimals);
}

double round(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    return std::strtod(roundedText(value, std::clamp(decimals, 0, 6)).c_str(), nullptr);
}

} // namespace Money

namespace Numbers {

QString plain(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude >= 1e-6 && magnitude < 1e21;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (fixed && text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

std::optional<double> parse(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    const char* begin = s.data();
    // from_chars takes no leading plus sign, so it is skipped by hand.
    if (*begin == '+')
        ++begin;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value, std::chars_format::general);
    // The ptr test refuses trailing text such as "12x"; isfinite refuses "inf" and "nan", which
    // from_chars accepts.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInt(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    const char* begin = s.data();
    if (*begin == '+')
        ++begin;
    qint64 value = 0;
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

bool saneAmount(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= maxAmount;
}

std::optional<double> parseAmount(const QString& text)
{
    const auto value = parse(text);
    if (!value || !saneAmount(*value))
        return std::nullopt;
    return value;
}

} // namespace Numbers

double Money::roundCents(double value)
{
    // The product is itself rounded, so it can reach a tie that the exact value misses: 1.115 is
    // stored just below 1.115, yet times 100 it gives 111.5 and so 1.12, where Money::round gives
    // 1.11. The two are not interchangeable.
    return std::round(value * 100.0) / 100.0;
}
