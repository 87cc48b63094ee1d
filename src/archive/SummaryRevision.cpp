/*
 * Converts between a stored report and its editable text form. fromReport joins each list field
 * into one string with line feeds. revised() splits those strings with lines(), trimming every
 * item and dropping blank ones, and copies the rest of the original report unchanged. A round trip
 * through a revision can therefore drop blank items and padding, while action items and moments
 * pass through as whole records.
 */
#include "archive/SummaryRevision.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordingRecord.h"

#include <QRegularExpression>

namespace corvel {

using namespace Qt::Literals::StringLiterals;

std::optional<SummaryRevision> SummaryRevision::fromRecording(const RecordingRecord &recording)
{
    // A recording without a report has nothing to edit.
    if (!recording.summary)
        return std::nullopt;
    return fromReport(recording.title, *recording.summary);
}

SummaryRevision SummaryRevision::fromReport(const QString &title, const SummaryArtifact &report)
{
    // Example: key points ["A", "B"] become the single string "A\nB".
    const QChar lineFeed(u'\n');
    return {title,
            report.overview,
            report.keyPoints.join(lineFeed),
            report.decisions.join(lineFeed),
            report.actionItems,
            report.openQuestions.join(lineFeed),
            report.notableMoments};
}

// QString::trimmed() removes exactly the white space and line breaks meant here: the
// Unicode space separators, tab, U+000A to U+000D, U+0085, U+2028 and U+2029.
bool SummaryRevision::isValid() const
{
    return !title.trimmed().isEmpty() && !overview.trimmed().isEmpty();
}

SummaryArtifact SummaryRevision::revised(const SummaryArtifact &report) const
{
    // Starting from a copy keeps generatedAt, route, model, boundary, category, note tag and user
    // tags; only the written texts are replaced.
    SummaryArtifact result = report;
    // The overview stays one string and only loses surrounding blanks; the revision's title is not
    // stored in the report.
    result.overview = overview.trimmed();
    result.keyPoints = lines(keyPoints);
    result.decisions = lines(decisions);
    result.openQuestions = lines(openQuestions);
    result.actionItems = actionItems;
    result.notableMoments = notableMoments;
    return result;
}

QStringList SummaryRevision::lines(const QString &text)
{
    // Every line-break character splits on its own, so CR LF leaves an empty piece that is
    // dropped below like any blank line.
    static const QRegularExpression lineBreak(u"[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"_s);
    QStringList items;
    // Example: "A\r\n  \nB " splits into "A", "", "  " and "B "; trimming and dropping the empty
    // pieces leaves ["A", "B"].
    for (const QString &piece : text.split(lineBreak)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

SummaryRevision SummaryRevision::fromJson(const JsonObjectReader &reader)
{
    return {reader.string("title"_L1),
            reader.string("overview"_L1),
            reader.string("keyPoints"_L1),
            reader.string("decisions"_L1),
            reader.recordList<ActionItem>("actionItems"_L1),
            reader.string("openQuestions"_L1),
            reader.recordList<NotableMoment>("notableMoments"_L1)};
}

QJsonObject SummaryRevision::toJson() const
{
    JsonObjectWriter writer;
    writer.setString("title"_L1, title);
    writer.setString("overview"_L1, overview);
    writer.setString("keyPoints"_L1, keyPoints);
    writer.setString("decisions"_L1, decisions);
    writer.setRecordList("actionItems"_L1, actionItems);
    writer.setString("openQuestions"_L1, openQuestions);
    writer.setRecordList("notableMoments"_L1, notableMoments);
    return writer.object();
}

} // namespace corvel
