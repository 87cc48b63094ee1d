/*
 * Formats a second count as m:ss or h:mm:ss after rounding to whole seconds.
 */
#include "archive/ClockString.h"

#include <cmath>

namespace corvel {

QString clockString(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    const double rounded = std::round(seconds);
    if (rounded >= 9223372036854775808.0) // 2^63: no longer a whole count of seconds
        return QStringLiteral("0:00");
    const qint64 total = static_cast<qint64>(rounded);
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // The branch tests the rounded total, so 3599.6 becomes 3600 and prints "1:00:00", not
    // "60:00".
    if (total < 3600)
        return QString::number(total / 60) + u':' + twoDigits(total % 60);
    // Hours are neither padded nor capped: 3725 gives 1 hour, 125 % 60 = 5 and 125 / 60 = 2, so
    // "1:02:05".
    return QString::number(total / 3600) + u':' + twoDigits(total % 3600 / 60) + u':' + twoDigits(total % 60);
}

} // namespace corvel
