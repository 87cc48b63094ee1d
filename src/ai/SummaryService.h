#pragma once

#include "ai/CodexTool.h"
#include "ai/OllamaLocalService.h"
#include "ai/OpenRouterService.h"
#include "ai/ReportPayload.h"
#include "archive/AnalysisRoute.h"
#include "archive/NoteLanguage.h"
#include "archive/NoteTagRule.h"
#include "archive/SummaryArtifact.h"
#include "archive/TranscriptArtifact.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace corvel {

// A generated report and the title the model proposes for its recording.
struct SummaryResult
{
    QString title;
    SummaryArtifact artifact;
};

// Where the routes reach their providers. The defaults are the real ones; tests point each
// route at a local fake.
struct SummaryProviders
{
    // The application's shared HTTP session for OpenRouter; without one the call makes its own.
    QNetworkAccessManager *openRouterSession = nullptr;
    QUrl openRouterBaseUrl = OpenRouterService::defaultBaseUrl();
    QUrl ollamaServer = OllamaLocalService::serverURL();
    CodexTool codexTool = CodexTool();
    // Dates the report and paces the Codex run.
    Clock *clock = &Clock::system();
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
                         const QString &model, ProcessingBoundary boundary, const QDateTime &generatedAt);

// The report of `transcript` from the provider of `route`, or nothing on the transcript-only
// route, which sends nothing. Only the model settings of the chosen route are used. The
// provider's own errors pass through unchanged; an answer that is not a valid report throws
// SummaryServiceError. On LM Studio a rejected first answer is asked for once more.
QCoro::Task<std::optional<SummaryResult>>
summarize(TranscriptArtifact transcript, AnalysisRoute route, QString ollamaModel, QString lmStudioEndpoint,
          QString lmStudioModel, QString codexModel, QString openRouterModel, NoteLanguage outputLanguage,
          QString instructions, QString promptInstructions, QList<NoteTagRule> tagRules,
          SummaryProviders providers = SummaryProviders(), CancellationToken token = {});

// The OpenRouter route of summarize: the stored key, one request, the answer as a report.
QCoro::Task<SummaryResult> summarizeWithOpenRouter(TranscriptArtifact transcript, QString model,
                                                   NoteLanguage outputLanguage, QString instructions,
                                                   QString promptInstructions, QList<NoteTagRule> tagRules,
                                                   SummaryProviders providers = SummaryProviders(),
                                                   CancellationToken token = {});

} // namespace SummaryService

} // namespace corvel
