#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

// The one date form of the archive files and their Markdown: ISO 8601 internet
// date-time in UTC to the whole second, ending in Z (2025-03-14T09:26:53Z).
namespace ArchiveDate {

// Fractions of a second are dropped, not rounded. Gives an empty text for a date
// that has no such form (invalid, or a year outside 0001-9999).
QString format(const QDateTime &date);

// Reads internet date-time text: the written form, and also an offset in place of Z
// and a fraction of a second (kept to the millisecond). Anything else, a date-only
// text and a date that has no written form included, gives nothing.
std::optional<QDateTime> parse(QStringView text);

} // namespace ArchiveDate

} // namespace corvel
