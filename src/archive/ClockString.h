#pragma once

#include <QString>

namespace corvel {

// Seconds as a clock time: m:ss below an hour, h:mm:ss from an hour on, rounded to the
// nearest second (halves away from zero). Negative, non-finite or huge values give "0:00".
QString clockString(double seconds);

} // namespace corvel
