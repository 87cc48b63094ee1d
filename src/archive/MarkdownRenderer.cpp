/*
 * Builds each Markdown file as a list of lines joined with LF. The list starts with a title and a
 * metadata bullet block, and appendSection then adds the sections in a fixed order. Each report
 * list comes from a helper that returns "- None recorded" when the list is empty, so every list
 * section of the report has a body. The transcript's segment section and the report's overview
 * have no such fallback. Action items and moments show their optional details only when they are
 * present.
 */
#include "archive/MarkdownRenderer.h"

#include "archive/ArchiveDate.h"
#include "archive/ClockString.h"

#include <QStringList>

namespace corvel::MarkdownRenderer {

using namespace Qt::Literals::StringLiterals;

namespace {

// The body used by every report list that has no items.
constexpr QStringView noneRecorded = u"- None recorded";

// An empty line, the heading, an empty line and the body.
void appendSection(QStringList &lines, QStringView heading, const QString &body)
{
    // Example: after a previous line P, heading "## Key points" with body "- a" joins to "P\n\n##
    // Key points\n\n- a".
    lines << QString() << heading.toString() << QString() << body;
}

QString bulletList(const QStringList &items)
{
    if (items.isEmpty())
        return noneRecorded.toString();
    QStringList lines;
    lines.reserve(items.size());
    for (const QString &item : items)
        lines << u"- "_s + item;
    // The multi-line body becomes a single element of the caller's lines, so the caller's join
    // adds no extra separators inside it.
    return lines.join(u'\n');
}

QString actionItemList(const QList<ActionItem> &items)
{
    if (items.isEmpty())
        return noneRecorded.toString();
    QStringList lines;
    lines.reserve(items.size());
    for (const ActionItem &item : items) {
        // The unchecked "[ ]" box renders each item as a task-list entry.
        QString line = u"- [ ] "_s + item.task;
        QStringList details;
        if (item.owner)
            details << u"Owner: "_s + *item.owner;
        if (item.due)
            details << u"Due: "_s + *item.due;
        // Example: task "Send notes" with owner "Ops" and no due date gives "- [ ] Send notes
        // (Owner: Ops)". With neither detail, no parentheses are added.
        if (!details.isEmpty())
            line += u" ("_s + details.join(u", "_s) + u')';
        lines << line;
    }
    return lines.join(u'\n');
}

QString momentList(const QList<NotableMoment> &moments)
{
    if (moments.isEmpty())
        return noneRecorded.toString();
    QStringList lines;
    lines.reserve(moments.size());
    for (const NotableMoment &moment : moments) {
        // A moment with no timestamp gets no bracketed clock prefix rather than an empty one.
        if (moment.timestamp)
            lines << u"- ["_s + clockString(*moment.timestamp) + u"] "_s + moment.text;
        else
            lines << u"- "_s + moment.text;
    }
    return lines.join(u'\n');
}

} // namespace

QString transcript(const RecordingRecord &recording, const TranscriptArtifact &transcript)
{
    // The date uses the same ArchiveDate::format as the JSON. Processing shows the boundary's
    // stored text, "Local" or "External AI".
    QStringList lines{
        u"# "_s + recording.title,
        QString(),
        u"- Recorded: "_s + ArchiveDate::format(recording.recordedAt),
        u"- Source: "_s + recording.sourceFileName,
        u"- Device: "_s + recording.deviceName,
        u"- Engine: "_s + transcript.engine,
        u"- Processing: "_s + transcript.boundary.rawValue(),
    };
    // The transcript text goes in verbatim, so its own line breaks are kept.
    appendSection(lines, u"## Transcript", transcript.text);

    QStringList segmentLines;
    segmentLines.reserve(transcript.segments.size());
    for (const TranscriptSegment &segment : transcript.segments)
        segmentLines << u"- ["_s + clockString(segment.start) + u"] "_s + segment.text;
    // With no segments the body is empty, so the file ends with the heading and two
    // line feeds.
    appendSection(lines, u"## Timestamped segments", segmentLines.join(u'\n'));
    return lines.join(u'\n');
}

QString summary(const RecordingRecord &recording, const SummaryArtifact &summary)
{
    // The fixed AI notice is a blockquote placed before the metadata bullets.
    QStringList lines{
        u"# "_s + recording.title,
        QString(),
        u"> AI-generated secondary information. Verify against the transcript and original audio."_s,
        QString(),
        u"- Route: "_s + summary.route,
        u"- Processing: "_s + summary.boundary.rawValue(),
        u"- Generated: "_s + ArchiveDate::format(summary.generatedAt),
    };
    // The overview is inserted as it is, so an empty overview gives an empty body under its
    // heading.
    appendSection(lines, u"## Overview", summary.overview);
    appendSection(lines, u"## Key points", bulletList(summary.keyPoints));
    appendSection(lines, u"## Decisions", bulletList(summary.decisions));
    appendSection(lines, u"## Action items", actionItemList(summary.actionItems));
    appendSection(lines, u"## Open questions", bulletList(summary.openQuestions));
    appendSection(lines, u"## Notable moments", momentList(summary.notableMoments));
    return lines.join(u'\n');
}

} // namespace corvel::MarkdownRenderer
