/*
 * Declares the stored transcript record: when it was made and by which engine and locale, its
 * processing boundary, the full text and its timed segments, together with JSON conversion,
 * equality and a hash.
 */
#pragma once

#include "archive/ProcessingBoundary.h"
#include "archive/TranscriptSegment.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace corvel {

class JsonObjectReader;

// One transcript of a recording, with its timed segments in time order.
struct TranscriptArtifact
{
    QDateTime generatedAt;
    QString engine;
    QString locale;
    ProcessingBoundary boundary = ProcessingBoundary::local;
    QString text;
    QList<TranscriptSegment> segments;

    static TranscriptArtifact fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const TranscriptArtifact &, const TranscriptArtifact &) = default;
};

size_t qHash(const TranscriptArtifact &transcript, size_t seed = 0);

} // namespace corvel
