#pragma once

#include "ai/ReportPayload.h"
#include "archive/AnalysisRoute.h"
#include "archive/NoteLanguage.h"
#include "archive/NoteTagRule.h"
#include "archive/SummaryArtifact.h"
#include "archive/TranscriptArtifact.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvel {

// A generated report and the title the model proposes for its recording.
struct SummaryResult
{
    QString title;
    SummaryArtifact artifact;
};

// Turns a transcript into a validated report on the AI route the user chose. Stateless:
// the caller holds the AI request gate and stores what comes back.
namespace SummaryService {

// The complete prompt that asks a model for a recording's report. Pure: equal arguments
// give equal bytes.
QString prompt(const TranscriptArtifact &transcript, NoteLanguage outputLanguage, const QString &instructions,
               const QString &promptInstructions, const QList<NoteTagRule> &tagRules);

// The JSON schema of the report, with the configured type ids as the only allowed typeID.
QString summarySchema(const QList<NoteTagRule> &tagRules, std::optional<int> maximumOverviewCharacters);

// Reads a provider's answer as a report payload and validates it. Throws
// SummaryServiceError: invalidResponse when the answer is not the payload, validationFailed
// when a check of validate() fails.
SummaryPayload decodePayload(const QString &answer, std::optional<NoteLanguage> language);

// Throws SummaryServiceError::validationFailed with the reason of the first failed check.
void validate(const SummaryPayload &payload, std::optional<NoteLanguage> language);

// Resolves the note type the model chose and builds the report from a validated payload.
// Throws validationFailed when the payload names no configured type.
SummaryResult makeResult(const SummaryPayload &payload, const QList<NoteTagRule> &tagRules, const QString &route,
                         const QString &model, ProcessingBoundary boundary,
                         const QDateTime &generatedAt);

} // namespace SummaryService

} // namespace corvel
