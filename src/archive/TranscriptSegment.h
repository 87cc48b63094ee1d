#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace corvel {

class JsonObjectReader;

// One timed piece of a transcript; times are seconds from the start of the recording.
struct TranscriptSegment
{
    QUuid id;
    double start = 0;
    double end = 0;
    QString text;

    static TranscriptSegment fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const TranscriptSegment &, const TranscriptSegment &) = default;
};

size_t qHash(const TranscriptSegment &segment, size_t seed = 0);

} // namespace corvel
