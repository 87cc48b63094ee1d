#pragma once

#include "archive/ProcessingStage.h"
#include "archive/SummaryArtifact.h"
#include "archive/TranscriptArtifact.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvel {

class JsonObjectReader;

// One archived recording with everything the archive knows about it. Its JSON form
// embeds the transcript and the report, so recording.json is complete on its own.
struct RecordingRecord
{
    QUuid id;
    QString title;
    QDateTime recordedAt;
    QDateTime importedAt;
    double duration = 0;
    QString sourceFileName;
    QString deviceName;
    QString fingerprintSHA256;
    QString audioFileName;
    ProcessingStage stage = ProcessingStage::imported;
    std::optional<QString> failedOperation;
    std::optional<QString> failureMessage;
    std::optional<TranscriptArtifact> transcript;
    std::optional<SummaryArtifact> summary;
    std::optional<QDateTime> summaryEditedAt;
    std::optional<QString> summaryEditRoute;
    std::optional<QDateTime> hiddenAt;

    bool isHidden() const noexcept { return hiddenAt.has_value(); }
    // Processing transcribes first when there is no transcript yet.
    bool requiresTranscriptionForProcessing() const noexcept { return !transcript.has_value(); }
    // A report that failed can be generated again from the transcript that is there.
    bool canRetrySummary() const;
    // What a failed recording says to the user; absent unless the stage is failed.
    std::optional<QString> attentionReason() const;
    // The text the library's filter matches: title, source file, device, transcript text
    // and report overview, one a line, the absent ones left out.
    QString searchableText() const;

    static RecordingRecord fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const RecordingRecord &, const RecordingRecord &) = default;
};

size_t qHash(const RecordingRecord &record, size_t seed = 0);

} // namespace corvel
