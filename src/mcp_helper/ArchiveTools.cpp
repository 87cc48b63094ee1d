/*
 * Answers the four read-only tools from an index read afresh on each call. handleTool reads the
 * index, letting ArchiveReadError propagate, and dispatches on the tool name. Listing and both
 * searches walk the visible recordings newest first and stop at a clamped limit; get_recording
 * looks one up by UUID among the visible ones. metadata and fullRecording build the per-recording
 * JSON every tool returns, and toolResult or errorResult wrap the answer as a single text content
 * block.
 */
#include "ArchiveTools.h"

#include "ArchiveIndexReader.h"
#include "JsonWriter.h"
#include "TextMatcher.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace corvel {

namespace {

constexpr int listDefaultLimit = 20;
constexpr int listMaximumLimit = 100;
constexpr int searchDefaultLimit = 10;
constexpr int searchMaximumLimit = 50;

// A missing or non-number limit takes the default; a number is clamped to [1, maximum] and
// truncated, so for listing 0 gives 1, 7.9 gives 7 and 250 gives 100.
int limitFrom(const QJsonObject &arguments, int defaultValue, int maximum)
{
    const QJsonValue limit = arguments.value(QStringLiteral("limit"));
    const double value = limit.isDouble() ? limit.toDouble() : defaultValue;
    return static_cast<int>(std::clamp(value, 1.0, static_cast<double>(maximum)));
}

// Visible recordings, newest first; recordings of the same time keep their stored order.
QList<const Recording *> visibleNewestFirst(const ArchiveIndex &index)
{
    // Pointers into index.recordings stay valid only while the index they were taken from lives,
    // which is the whole tool call.
    QList<const Recording *> visible;
    visible.reserve(index.recordings.size());
    for (const Recording &recording : index.recordings) {
        if (!recording.hidden)
            visible << &recording;
    }
    // Sorting by greater recordedAt puts the newest first, and stable_sort keeps the stored order
    // among recordings with the same time.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const Recording *a, const Recording *b) { return a->recordedAt > b->recordedAt; });
    return visible;
}

QString isoUtc(qint64 secondsSinceEpoch)
{
    // With Qt::UTC the ISO form ends in Z, such as "2025-03-26T07:15:00Z".
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC).toString(Qt::ISODate);
}

QJsonArray toArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

QJsonValue stringOrNull(const std::optional<QString> &text)
{
    // An absent owner or due is written as an explicit null rather than left out, so every action
    // item has the same three keys.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

bool transcriptMatches(const Recording &r, const TextMatcher &matcher)
{
    // Searches title, transcript text and the summary's overview, skipping whichever parts the
    // recording lacks.
    return matcher.matches(r.title) || (r.transcript && matcher.matches(r.transcript->text))
        || (r.summary && matcher.matches(r.summary->overview));
}

bool reportMatches(const Recording &r, const TextMatcher &matcher)
{
    // A recording without generated notes never matches a report search, even when its title
    // would.
    if (!r.summary)
        return false;
    const Summary &s = *r.summary;
    const auto any = [&](const QStringList &texts) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return matcher.matches(t); });
    };
    if (matcher.matches(r.title) || matcher.matches(s.overview) || any(s.keyPoints) || any(s.decisions)
        || any(s.openQuestions))
        return true;
    return std::any_of(s.actionItems.begin(), s.actionItems.end(), [&](const ActionItem &item) {
        // An absent owner or due is tested as an empty string.
        return matcher.matches(item.task) || matcher.matches(item.owner.value_or(QString()))
            || matcher.matches(item.due.value_or(QString()));
    });
}

} // namespace

ArchiveTools::ArchiveTools(QString libraryRoot) : libraryRoot(std::move(libraryRoot)) {}

QJsonObject ArchiveTools::handleTool(const QString &name, const QJsonObject &arguments) const
{
    // The index is read before the name is checked, so an unreadable archive throws even for an
    // unknown tool name.
    const ArchiveIndex index = ArchiveIndexReader::read(libraryRoot);
    if (name == QLatin1String("list_recordings"))
        return listRecordings(index, arguments);
    if (name == QLatin1String("get_recording"))
        return getRecording(index, arguments);
    if (name == QLatin1String("search_transcripts"))
        return search(index, arguments, SearchScope::Transcripts);
    if (name == QLatin1String("search_reports"))
        return search(index, arguments, SearchScope::Reports);
    return errorResult(QStringLiteral("Unknown tool: ") + name);
}

QJsonObject ArchiveTools::toolResult(const QJsonObject &payload)
{
    // If JsonWriter::write gives no value, the content text becomes "{}".
    const std::optional<QByteArray> text = JsonWriter::write(payload, JsonWriter::Style::Pretty);
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), text ? QString::fromUtf8(*text) : QStringLiteral("{}")}}}}};
}

QJsonObject ArchiveTools::errorResult(const QString &message)
{
    // The isError flag is set to true, and the message is the only text content.
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), message}}}},
        {QStringLiteral("isError"), true}};
}

QJsonObject ArchiveTools::metadata(const Recording &r)
{
    // The id is written as the uppercase 36-character form without braces.
    return QJsonObject{{QStringLiteral("id"), r.id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("title"), r.title},
                       {QStringLiteral("recordedAt"), isoUtc(r.recordedAt)},
                       {QStringLiteral("durationSeconds"), r.duration},
                       {QStringLiteral("device"), r.deviceName},
                       {QStringLiteral("sourceFileName"), r.sourceFileName},
                       {QStringLiteral("stage"), r.stage},
                       {QStringLiteral("hasTranscript"), r.transcript.has_value()},
                       {QStringLiteral("hasGeneratedNotes"), r.summary.has_value()}};
}

QJsonObject ArchiveTools::fullRecording(const Recording &r)
{
    // Starts from the metadata and adds a transcript and generatedNotes object only when the
    // recording has them.
    QJsonObject object = metadata(r);
    if (r.transcript) {
        object.insert(QStringLiteral("transcript"), QJsonObject{{QStringLiteral("text"), r.transcript->text},
                                                                {QStringLiteral("engine"), r.transcript->engine},
                                                                {QStringLiteral("locale"), r.transcript->locale}});
    }
    if (r.summary) {
        const Summary &s = *r.summary;
        QJsonArray actionItems;
        for (const ActionItem &item : s.actionItems) {
            actionItems << QJsonObject{{QStringLiteral("task"), item.task},
                                       {QStringLiteral("owner"), stringOrNull(item.owner)},
                                       {QStringLiteral("due"), stringOrNull(item.due)}};
        }
        object.insert(QStringLiteral("generatedNotes"),
                      QJsonObject{{QStringLiteral("overview"), s.overview},
                                  {QStringLiteral("keyPoints"), toArray(s.keyPoints)},
                                  {QStringLiteral("decisions"), toArray(s.decisions)},
                                  {QStringLiteral("actionItems"), actionItems},
                                  {QStringLiteral("openQuestions"), toArray(s.openQuestions)},
                                  {QStringLiteral("warning"),
                                   QStringLiteral("AI-generated secondary information; verify against the "
                                                  "transcript and audio.")}});
    }
    return object;
}

QString ArchiveTools::trimmedQuery(const QString &query)
{
    return query.trimmed();
}

QJsonObject ArchiveTools::listRecordings(const ArchiveIndex &index, const QJsonObject &arguments) const
{
    // The count reported is the number returned under the limit, not the total number of visible
    // recordings.
    const int limit = limitFrom(arguments, listDefaultLimit, listMaximumLimit);
    QJsonArray recordings;
    for (const Recording *recording : visibleNewestFirst(index)) {
        if (recordings.size() == limit)
            break;
        recordings << metadata(*recording);
    }
    return toolResult(QJsonObject{{QStringLiteral("recordings"), recordings},
                                  {QStringLiteral("count"), recordings.size()}});
}

QJsonObject ArchiveTools::getRecording(const ArchiveIndex &index, const QJsonObject &arguments) const
{
    const QJsonValue idValue = arguments.value(QStringLiteral("id"));
    // A non-string id turns into an empty string, which parseUuid rejects, so the check below
    // catches both cases.
    const std::optional<QUuid> id = ArchiveIndexReader::parseUuid(idValue.toString());
    if (!idValue.isString() || !id)
        return errorResult(QStringLiteral("Recording not found."));
    for (const Recording &recording : index.recordings) {
        // QUuid comparison ignores the letter case of the argument, and a hidden recording is
        // reported exactly as one that does not exist.
        if (!recording.hidden && recording.id == *id)
            return toolResult(fullRecording(recording));
    }
    return errorResult(QStringLiteral("Recording not found."));
}

QJsonObject ArchiveTools::search(const ArchiveIndex &index, const QJsonObject &arguments, SearchScope scope) const
{
    const QJsonValue queryValue = arguments.value(QStringLiteral("query"));
    // A query that is empty or only white space is refused, as is a non-string one, whose toString
    // is empty.
    const QString query = trimmedQuery(queryValue.toString());
    if (!queryValue.isString() || query.isEmpty())
        return errorResult(QStringLiteral("query is required."));
    const int limit = limitFrom(arguments, searchDefaultLimit, searchMaximumLimit);

    // Going through the recordings already in date order lets the scan stop at the limit; the
    // matches come out in the same order as sorting all matches afterwards would give.
    const TextMatcher matcher(query);
    QJsonArray matches;
    for (const Recording *recording : visibleNewestFirst(index)) {
        // The limit is checked before matching, so the scan stops once enough matches are
        // collected.
        if (matches.size() == limit)
            break;
        if (scope == SearchScope::Transcripts) {
            if (transcriptMatches(*recording, matcher))
                matches << fullRecording(*recording);
        } else if (reportMatches(*recording, matcher)) {
            QJsonObject match = fullRecording(*recording);
            // Report matches keep metadata and generatedNotes but drop the transcript object.
            match.remove(QStringLiteral("transcript"));
            matches << match;
        }
    }
    return toolResult(QJsonObject{{QStringLiteral("query"), query},
                                  {QStringLiteral("matches"), matches},
                                  {QStringLiteral("count"), matches.size()}});
}

} // namespace corvel
