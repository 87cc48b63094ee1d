/*
 * Turns a transcript into a validated report on the chosen AI route. summarize builds one prompt
 * and schema and sends them to the route's provider. reportFromAnswer then decodes the answer,
 * runs validate, and lets makeResult resolve the chosen note type and build the SummaryArtifact;
 * any failed check throws SummaryServiceError. The OpenRouter route builds its own prompt and
 * session. Only LM Studio gets a second request, with the rejection note, after its first answer
 * is refused.
 */
#include "ai/SummaryService.h"

#include "ai/CodexStructuredCompletion.h"
#include "ai/GraphemeText.h"
#include "ai/LMStudioService.h"
#include "ai/ReportJson.h"
#include "ai/ReportPromptText.h"
#include "ai/ReportSchema.h"
#include "ai/SummaryServiceError.h"
#include "archive/TranscriptSuitability.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUuid>

#include <array>
#include <memory>

namespace corvel::SummaryService {

namespace {

// Counted with GraphemeText::count in validate. The schema carries no title limit, so validate
// alone enforces it.
constexpr qsizetype maximumTitleCharacters = 120;
// Also sent as the schema's overview maxLength, but only on the LM Studio route; the other routes
// send no limit, and validate applies this one to every route.
constexpr qsizetype maximumOverviewCharacters = 399;
// Fewer letters and digits than this and the transcript is treated as a fragment.
constexpr qsizetype shortFragmentCharacterCount = 20;

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Each rule becomes an object with id, name, situation and prompt, in list order. The prompt tells
// the model to break ties using that same order.
QByteArray tagRulesJson(const QList<NoteTagRule> &tagRules)
{
    QJsonArray rules;
    for (const NoteTagRule &rule : tagRules) {
        rules.append(QJsonObject{{QStringLiteral("id"), rule.id},
                                 {QStringLiteral("name"), rule.name},
                                 {QStringLiteral("situation"), rule.situation},
                                 {QStringLiteral("prompt"), rule.prompt}});
    }
    return ReportJson::compact(rules);
}

QString languageRule(NoteLanguage language)
{
    if (language == NoteLanguage::japanese)
        return text(ReportPromptText::japaneseLanguageRule);
    return text(ReportPromptText::commonLanguageRuleStart) + language.title()
           + text(ReportPromptText::commonLanguageRuleEnd);
}

// Being [[noreturn]] lets validate and makeResult end a failed check with this call. The reason
// becomes the error's detail and is also quoted inside its message.
[[noreturn]] void reject(const char *reason)
{
    throw SummaryServiceError::validationFailed(QString::fromLatin1(reason));
}

// Matches case-insensitively anywhere in the value, so a field that merely quotes "<|" or contains
// a code fence is refused along with real model tokens.
bool containsControlText(const QString &value)
{
    static const std::array<QString, 5> markers = {
        QStringLiteral("</s>"), QStringLiteral("<|"), QStringLiteral("undisclosed_metadata_present"),
        QStringLiteral("thought**"), QStringLiteral("```")};
    for (const QString &marker : markers) {
        if (value.contains(marker, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

struct ScriptCounts
{
    qsizetype asciiLetters = 0;
    qsizetype japanese = 0; // kana and CJK unified ideographs
};

// Counts code points, not graphemes. Kana are U+3040–U+30FF and CJK unified ideographs are
// U+4E00–U+9FFF; digits, punctuation, accented or full-width Latin and Hangul fall into neither
// count. Example: "Q3 会議" gives 1 ASCII letter and 2 Japanese.
ScriptCounts scriptCounts(const QString &value)
{
    ScriptCounts counts;
    for (const char32_t scalar : value.toUcs4()) {
        if ((scalar >= U'A' && scalar <= U'Z') || (scalar >= U'a' && scalar <= U'z'))
            ++counts.asciiLetters;
        else if ((scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x4E00 && scalar <= 0x9FFF))
            ++counts.japanese;
    }
    return counts;
}

QString routeTitle(AnalysisRoute route)
{
    switch (route) {
    case AnalysisRoute::lmStudio:
        return QStringLiteral("LM Studio");
    case AnalysisRoute::ollama:
        return QStringLiteral("Ollama");
    case AnalysisRoute::openRouter:
        return QStringLiteral("OpenRouter");
    case AnalysisRoute::codex:
        return QStringLiteral("Codex CLI");
    case AnalysisRoute::transcriptOnly:
        break;
    }
    return QString();
}

SummaryResult reportFromAnswer(const QString &answer, NoteLanguage outputLanguage, const QList<NoteTagRule> &tagRules,
                               AnalysisRoute route, const QString &model, const Clock &clock)
{
    // The answer is decoded and validated before makeResult runs, so a payload naming a configured
    // type still fails if its text is refused. The report is dated by the injected clock at the
    // moment the answer is accepted.
    const SummaryPayload payload = decodePayload(answer, outputLanguage);
    return makeResult(payload, tagRules, routeTitle(route), model, route.boundary(), clock.now());
}

// Local models drift from the schema more often than the others, so LM Studio gets one
// more try with a note that says why the first answer was refused.
QCoro::Task<SummaryResult> summarizeWithLMStudio(QString endpoint, QString model, QString prompt,
                                                 NoteLanguage outputLanguage, QList<NoteTagRule> tagRules,
                                                 Clock *clock, CancellationToken token)
{
    const QString firstAnswer = co_await LMStudioService::chatCompletion(
        endpoint, model, prompt, summarySchema(tagRules, maximumOverviewCharacters), outputLanguage, std::nullopt,
        token);
    // Only SummaryServiceError is caught, and only while the answer is read. An error thrown by
    // chatCompletion itself propagates without a retry.
    try {
        co_return reportFromAnswer(firstAnswer, outputLanguage, tagRules, AnalysisRoute::lmStudio, model, *clock);
    } catch (const SummaryServiceError &) {
        // Dropped: only the second answer's failure is reported.
    }
    // The retry resends the whole original prompt, transcript included, with the rejection note
    // after the closing transcript tag.
    const QString retryPrompt = prompt + text(ReportPromptText::rejectionNote);
    const QString secondAnswer = co_await LMStudioService::chatCompletion(
        endpoint, model, retryPrompt, summarySchema(tagRules, maximumOverviewCharacters), outputLanguage,
        std::nullopt, token);
    co_return reportFromAnswer(secondAnswer, outputLanguage, tagRules, AnalysisRoute::lmStudio, model, *clock);
}

} // namespace

QString prompt(const TranscriptArtifact &transcript, NoteLanguage outputLanguage, const QString &instructions,
               const QString &promptInstructions, const QList<NoteTagRule> &tagRules)
{
    // Both texts are trimmed, so whitespace-only input counts as none. Empty note instructions
    // fall back to the default set, and an empty preference adds no preference line.
    const QString preference = instructions.trimmed();
    const QString noteInstructions = promptInstructions.trimmed();
    // 19 recognized letters and digits add the fragment notice; 20 do not.
    const bool shortFragment =
        TranscriptSuitability::recognizedCharacterCount(transcript.text) < shortFragmentCharacterCount;

    QString result = text(ReportPromptText::heading);
    result += noteInstructions.isEmpty() ? text(ReportPromptText::defaultNoteInstructions) : noteInstructions;
    result += text(ReportPromptText::sourceAndOutputRules);
    if (shortFragment)
        result += text(ReportPromptText::shortFragmentNotice);
    // The label is followed by rawValue(), not the title() that languageRule writes into the
    // sentence for non-Japanese languages.
    result += QStringLiteral("\n\n") + text(ReportPromptText::outputLanguageLabel) + outputLanguage.rawValue()
              + QLatin1Char('\n');
    result += languageRule(outputLanguage);
    result += text(ReportPromptText::reportTypeRules);
    result += QString::fromUtf8(tagRulesJson(tagRules)) + QLatin1Char('\n');
    if (!preference.isEmpty())
        result += text(ReportPromptText::additionalPreferenceLabel) + preference;
    result += text(ReportPromptText::finalGroundingCheck);
    result += transcript.text;
    result += text(ReportPromptText::transcriptEnd);
    return result;
}

QString summarySchema(const QList<NoteTagRule> &tagRules, std::optional<int> maximumOverviewCharacters)
{
    // Ids keep the order of tagRules. In summarize the prompt and the schema come from the same
    // list, so the enum matches the configured types shown to the model.
    QJsonArray ids;
    for (const NoteTagRule &rule : tagRules)
        ids.append(rule.id);
    return ReportSchema::text(ReportJson::compact(ids), maximumOverviewCharacters);
}

SummaryPayload decodePayload(const QString &answer, std::optional<NoteLanguage> language)
{
    QString json = answer.trimmed();
    if (json.startsWith(QStringLiteral("```"))) {
        // Only the lower-case json tag is a fence label; any other tag stays in the text
        // and makes it unreadable.
        json.remove(QStringLiteral("```json"));
        // Runs after the "```json" removal; in the other order the bare fences would go first and
        // leave "json" before the object. Both calls strip every occurrence, including any inside
        // string values. Example: "```json\n{…}\n```" becomes "{…}".
        json.remove(QStringLiteral("```"));
        json = json.trimmed();
    }
    const std::optional<SummaryPayload> payload = SummaryPayload::fromJson(json.toUtf8());
    if (!payload)
        throw SummaryServiceError::invalidResponse();
    validate(*payload, language);
    return *payload;
}

void validate(const SummaryPayload &payload, std::optional<NoteLanguage> language)
{
    // Only the trimmed title and overview are checked; makeResult stores the untrimmed strings
    // from the payload.
    const QString title = payload.title.trimmed();
    if (title.isEmpty() || GraphemeText::count(title) > maximumTitleCharacters)
        reject("the title is missing or too long");

    const QString overview = payload.overview.trimmed();
    if (overview.isEmpty() || GraphemeText::count(overview) > maximumOverviewCharacters)
        reject("the overview is missing or too long");

    // Every free-text field is scanned, but action-item owners and due dates are not.
    QList<QString> checked{title, overview};
    checked += payload.keyPoints;
    checked += payload.decisions;
    for (const auto &item : payload.actionItems)
        checked.append(item.task);
    checked += payload.openQuestions;
    for (const auto &moment : payload.notableMoments)
        checked.append(moment.text);
    for (const QString &value : checked) {
        if (containsControlText(value))
            reject("the response contains model control text");
    }

    if (!language)
        return;
    const ScriptCounts counts = scriptCounts(overview);
    // English needs at least 8 ASCII letters, and more of them than Japanese characters: 8 letters
    // beside 8 kanji fail, 9 beside 8 pass. Only the overview is checked, and other languages get
    // no script check at all.
    if (*language == NoteLanguage::english && (counts.asciiLetters < 8 || counts.japanese >= counts.asciiLetters))
        reject("the overview is not in English");
    if (*language == NoteLanguage::japanese && counts.japanese < 10)
        reject("the overview is not in Japanese");
}

SummaryResult makeResult(const SummaryPayload &payload, const QList<NoteTagRule> &tagRules, const QString &route,
                         const QString &model, ProcessingBoundary boundary, const QDateTime &generatedAt)
{
    // An empty typeID is still the model's choice; only an absent one falls back to tagID.
    const std::optional<QString> selected = payload.typeID ? payload.typeID : payload.tagID;
    // The first configured rule whose id equals the choice wins, so with duplicate ids the earlier
    // rule is used. The comparison is exact and case-sensitive.
    const NoteTagRule *rule = nullptr;
    if (selected) {
        for (const NoteTagRule &candidate : tagRules) {
            if (candidate.id == *selected) {
                rule = &candidate;
                break;
            }
        }
    }
    // A choice that is absent, empty, or not among the configured ids is refused here, whatever
    // the schema's enum allowed.
    if (!rule)
        reject("the response did not select a configured report type");

    SummaryArtifact artifact;
    artifact.generatedAt = generatedAt;
    artifact.route = route;
    artifact.model = model;
    artifact.boundary = boundary;
    artifact.overview = payload.overview;
    artifact.keyPoints = payload.keyPoints;
    artifact.decisions = payload.decisions;
    for (const auto &item : payload.actionItems)
        artifact.actionItems.append(ActionItem{QUuid::createUuid(), item.task, item.owner, item.due});
    artifact.openQuestions = payload.openQuestions;
    for (const auto &moment : payload.notableMoments)
        artifact.notableMoments.append(NotableMoment{QUuid::createUuid(), moment.timestampSeconds, moment.text});
    // The built-in types keep the broad category older reports were sorted by.
    if (rule->id == QLatin1String("meeting"))
        artifact.category = SummaryTemplate::meeting;
    else if (rule->id == QLatin1String("memo"))
        artifact.category = SummaryTemplate::voiceMemo;
    artifact.noteTag = AssignedNoteTag{rule->id, rule->name};
    return SummaryResult{payload.title, artifact};
}

QCoro::Task<std::optional<SummaryResult>>
summarize(TranscriptArtifact transcript, AnalysisRoute route, QString ollamaModel, QString lmStudioEndpoint,
          QString lmStudioModel, QString codexModel, QString openRouterModel, NoteLanguage outputLanguage,
          QString instructions, QString promptInstructions, QList<NoteTagRule> tagRules, SummaryProviders providers,
          CancellationToken token)
{
    // Returns before any prompt is built, so nothing is sent on this route.
    if (route == AnalysisRoute::transcriptOnly)
        co_return std::nullopt;
    if (route == AnalysisRoute::openRouter) {
        co_return co_await summarizeWithOpenRouter(std::move(transcript), std::move(openRouterModel), outputLanguage,
                                                   std::move(instructions), std::move(promptInstructions),
                                                   std::move(tagRules), std::move(providers), token);
    }

    const QString reportPrompt = prompt(transcript, outputLanguage, instructions, promptInstructions, tagRules);
    if (route == AnalysisRoute::lmStudio) {
        co_return co_await summarizeWithLMStudio(std::move(lmStudioEndpoint), std::move(lmStudioModel), reportPrompt,
                                                 outputLanguage, std::move(tagRules), providers.clock, token);
    }
    // Ollama and Codex get no overview limit in their schemas, but validate still applies the 399
    // limit.
    if (route == AnalysisRoute::ollama) {
        const QString answer = co_await OllamaLocalService::generate(
            ollamaModel, reportPrompt, summarySchema(tagRules, std::nullopt), std::nullopt, token,
            providers.ollamaServer);
        co_return reportFromAnswer(answer, outputLanguage, tagRules, route, ollamaModel, *providers.clock);
    }
    const QString answer = co_await CodexStructuredCompletion::complete(
        reportPrompt, summarySchema(tagRules, std::nullopt), codexModel, providers.codexTool, token, *providers.clock);
    // The report records CodexTool::effectiveModel of the setting rather than the raw setting. The
    // same clock paces the Codex run and then dates the report.
    co_return reportFromAnswer(answer, outputLanguage, tagRules, route, CodexTool::effectiveModel(codexModel),
                               *providers.clock);
}

QCoro::Task<SummaryResult> summarizeWithOpenRouter(TranscriptArtifact transcript, QString model,
                                                   NoteLanguage outputLanguage, QString instructions,
                                                   QString promptInstructions, QList<NoteTagRule> tagRules,
                                                   SummaryProviders providers, CancellationToken token)
{
    const QString reportPrompt = prompt(transcript, outputLanguage, instructions, promptInstructions, tagRules);
    const QString schema = summarySchema(tagRules, std::nullopt);

    // A session made here belongs to the coroutine frame. It stays alive across the co_await below
    // and is destroyed when the coroutine ends.
    std::unique_ptr<QNetworkAccessManager> ownSession;
    QNetworkAccessManager *session = providers.openRouterSession;
    if (!session) {
        ownSession = std::make_unique<QNetworkAccessManager>();
        session = ownSession.get();
    }
    const OpenRouterService service(*session, providers.openRouterBaseUrl);
    const QString answer = co_await service.complete(
        model, QStringLiteral("Create evidence-grounded working notes. Return only JSON matching the schema."),
        reportPrompt, schema, token);
    // There is only one request: unlike on LM Studio, a refused answer throws straight to the
    // caller.
    co_return reportFromAnswer(answer, outputLanguage, tagRules, AnalysisRoute::openRouter, model, *providers.clock);
}

} // namespace corvel::SummaryService
