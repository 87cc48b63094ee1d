#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvel {

// Where an excerpt of the archive comes from.
enum class EvidenceSource {
    transcript,
    generatedNote,
    recordingTitle,
};

// One searchable excerpt of the archive, as search finds it and Ask hands it to a provider.
struct EvidenceResult
{
    QString id; // unique per excerpt; "attached-report-<UUID>" for a report attached in Ask
    QUuid recordingID;
    QString recordingTitle;
    QDateTime recordedAt;
    std::optional<double> timestamp; // seconds from the start; absent when the excerpt has no place in the audio
    QString excerpt;
    EvidenceSource source = EvidenceSource::transcript;

    friend bool operator==(const EvidenceResult &, const EvidenceResult &) = default;
};

} // namespace corvel
