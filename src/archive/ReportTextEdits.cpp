/*
 * Applies text-replacement edits to a SummaryRevision. Each edit names a field, sometimes an item
 * index, and an old and a new text. applying works on a copy and applies the edits in order, so
 * later edits see earlier results, then returns the copy. It throws SummaryServiceError for an
 * empty or oversized batch, for an empty or no-op edit, for an edit that matches nothing, or for
 * an invalid result. resolvingQuotedReplacement can swap the model's edits for a single edit taken
 * from two quotations in the user's request. Field names for JSON come from one table used in both
 * directions.
 */
#include "archive/ReportTextEdits.h"

#include "ai/SummaryServiceError.h"
#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace corvel {

using namespace Qt::Literals::StringLiterals;

namespace {

using Field = ReportTextEdits::Edit::Field;

// The upper bound on edits in one change; 33 edits are rejected just as zero edits are.
constexpr qsizetype kMaximumEdits = 32;

// The one table used to name fields in both directions. Names are compared exactly and
// case-sensitively.
const std::array<std::pair<Field, QLatin1StringView>, 10> kFieldNames{{
    {Field::allText, "allText"_L1},
    {Field::title, "title"_L1},
    {Field::overview, "overview"_L1},
    {Field::keyPoints, "keyPoints"_L1},
    {Field::decisions, "decisions"_L1},
    {Field::openQuestions, "openQuestions"_L1},
    {Field::actionTask, "actionTask"_L1},
    {Field::actionOwner, "actionOwner"_L1},
    {Field::actionDue, "actionDue"_L1},
    {Field::momentText, "momentText"_L1},
}};

// Two quotations at most 80 characters apart on one line: 「A」…「B」, with the marks
// 「 『 " “ opening and 」 』 " ” closing, in any pairing. "." is spelled out as the
// characters that are not line terminators, so that CR, VT, FF, NEL and the Unicode line
// and paragraph separators end a line as LF does.
const QRegularExpression &quotedReplacementPattern()
{
    // Compiled once. Example: 「会議」を「打合せ」に captures 会議 as group 1 and 打合せ as group 2. A quotation's
    // content cannot contain a closing mark.
    static const QRegularExpression pattern(
        u"[「『\"“]([^」』\"”]+)[」』\"”]"
        "[^\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]{0,80}"
        "[「『\"“]([^」』\"”]+)[」』\"”]"_s);
    return pattern;
}

Field fieldNamedIn(const QString &request)
{
    // Lower-casing makes the English keywords case-insensitive. The checks run in order, so a
    // request naming both "title" and "overview" picks overview, and a request naming no field
    // gives allText.
    const QString lowered = request.toLower();
    if (lowered.contains(u"概要"_s) || lowered.contains(u"overview"_s))
        return Field::overview;
    if (lowered.contains(u"タイトル"_s) || lowered.contains(u"title"_s))
        return Field::title;
    if (lowered.contains(u"箇条書き"_s) || lowered.contains(u"key points"_s))
        return Field::keyPoints;
    return Field::allText;
}

bool isItemField(Field field)
{
    // These four fields address a single list item, and checkedIndex requires an index for each of
    // them.
    return field == Field::actionTask || field == Field::actionOwner || field == Field::actionDue
        || field == Field::momentText;
}

// Replaces every occurrence, comparing code units exactly: letter case and the Unicode
// encoding of a letter both count.
bool replaceIn(QString &text, const QString &oldText, const QString &newText)
{
    // The contains check supplies the changed flag; replace then swaps every non-overlapping
    // occurrence.
    if (!text.contains(oldText, Qt::CaseSensitive))
        return false;
    text.replace(oldText, newText, Qt::CaseSensitive);
    return true;
}

bool replaceIn(std::optional<QString> &text, const QString &oldText, const QString &newText)
{
    // An absent optional counts as no match and stays absent.
    return text && replaceIn(*text, oldText, newText);
}

qsizetype checkedIndex(const ReportTextEdits::Edit &edit, qsizetype count)
{
    // The index must be present and within 0..count-1; for example, itemIndex 2 with two items
    // throws invalidResponse. The conversion to qsizetype happens only after this range check.
    if (!edit.itemIndex || *edit.itemIndex < 0 || *edit.itemIndex >= count)
        throw SummaryServiceError::invalidResponse();
    return qsizetype(*edit.itemIndex);
}

// Applies one edit to the texts its field addresses; true when any of them changed.
bool apply(const ReportTextEdits::Edit &edit, SummaryRevision &revision)
{
    const QString &from = edit.oldText;
    const QString &to = edit.newText;

    // An index on a field that is not an item field is rejected, not ignored.
    if (!isItemField(edit.field) && edit.itemIndex)
        throw SummaryServiceError::invalidResponse();

    switch (edit.field) {
    case Field::title: return replaceIn(revision.title, from, to);
    case Field::overview: return replaceIn(revision.overview, from, to);
    case Field::keyPoints: return replaceIn(revision.keyPoints, from, to);
    case Field::decisions: return replaceIn(revision.decisions, from, to);
    case Field::openQuestions: return replaceIn(revision.openQuestions, from, to);
    case Field::allText: {
        // Every text is visited, so `|=` must not short-circuit.
        bool changed = false;
        // Each text is tried on its own, so allText succeeds if any one text matches.
        changed |= replaceIn(revision.title, from, to);
        changed |= replaceIn(revision.overview, from, to);
        changed |= replaceIn(revision.keyPoints, from, to);
        changed |= replaceIn(revision.decisions, from, to);
        changed |= replaceIn(revision.openQuestions, from, to);
        for (ActionItem &item : revision.actionItems) {
            changed |= replaceIn(item.task, from, to);
            changed |= replaceIn(item.owner, from, to);
            changed |= replaceIn(item.due, from, to);
        }
        for (NotableMoment &moment : revision.notableMoments)
            changed |= replaceIn(moment.text, from, to);
        return changed;
    }
    // Only the addressed item is touched. checkedIndex runs before the list is indexed, so a bad
    // index throws.
    case Field::actionTask:
        return replaceIn(revision.actionItems[checkedIndex(edit, revision.actionItems.size())].task, from, to);
    case Field::actionOwner:
        return replaceIn(revision.actionItems[checkedIndex(edit, revision.actionItems.size())].owner, from, to);
    case Field::actionDue:
        return replaceIn(revision.actionItems[checkedIndex(edit, revision.actionItems.size())].due, from, to);
    case Field::momentText:
        return replaceIn(revision.notableMoments[checkedIndex(edit, revision.notableMoments.size())].text, from, to);
    }
    // Reached only for a Field value not covered above; it reports no change, which applying turns
    // into an error.
    return false;
}

} // namespace

QString ReportTextEdits::Edit::rawValue(Field field)
{
    for (const auto &[candidate, name] : kFieldNames) {
        if (candidate == field)
            return name;
    }
    return {};
}

std::optional<ReportTextEdits::Edit::Field> ReportTextEdits::Edit::fieldFromRawValue(QStringView text)
{
    for (const auto &[field, name] : kFieldNames) {
        if (text == name)
            return field;
    }
    return std::nullopt;
}

ReportTextEdits ReportTextEdits::resolvingQuotedReplacement(const QString &request) const
{
    // Only the first matching pair of quotations in the request is used.
    const QRegularExpressionMatch match = quotedReplacementPattern().match(request);
    if (!match.hasMatch())
        return *this;
    const QString quotedOld = match.captured(1);
    const QString quotedNew = match.captured(2);
    // Identical quotations describe no change, and an empty edit list leaves nothing to check the
    // quotations against.
    if (quotedOld == quotedNew || edits.isEmpty())
        return *this;

    // Every model edit must contain the old quotation and turn into its newText exactly when each
    // occurrence of the old quotation becomes the new one. Example: quotations A→B, an edit "A
    // plan"→"B plan" agrees, but "A plan"→"B plans" keeps the model's edits.
    for (const Edit &edit : edits) {
        if (!edit.oldText.contains(quotedOld))
            return *this;
        if (QString(edit.oldText).replace(quotedOld, quotedNew) != edit.newText)
            return *this;
    }
    // The single replacement edit carries no item index, since fieldNamedIn never returns an item
    // field.
    return ReportTextEdits{{Edit{fieldNamedIn(request), std::nullopt, quotedOld, quotedNew}}};
}

SummaryRevision ReportTextEdits::applying(const SummaryRevision &revision) const
{
    // The batch size is checked before any text is copied or changed.
    if (edits.isEmpty() || edits.size() > kMaximumEdits)
        throw SummaryServiceError::commandFailed(
            u"The model did not provide a usable report change. Describe the change and try again."_s);

    // Every edit goes to this copy, so a throw part-way leaves the caller's revision untouched.
    SummaryRevision changed = revision;
    for (const Edit &edit : edits) {
        // An empty or unchanged edit stops the whole batch, even when the other edits are valid.
        if (edit.oldText.isEmpty() || edit.oldText == edit.newText)
            throw SummaryServiceError::commandFailed(
                u"The draft contains an empty or unchanged edit. The saved report is unchanged."_s);
        // One edit that matches nothing fails the whole batch. Because edits run in sequence, an
        // edit written against the original text may no longer match after earlier edits.
        if (!apply(edit, changed))
            throw SummaryServiceError::commandFailed(
                u"The draft did not match the current report text. The saved report is unchanged; retry with a "
                "specific instruction."_s);
    }
    // The combined result is checked once, after all the edits, by SummaryRevision's own isValid.
    if (!changed.isValid())
        throw SummaryServiceError::invalidResponse();
    return changed;
}

ReportTextEdits::Edit ReportTextEdits::Edit::fromJson(const JsonObjectReader &reader)
{
    const QString fieldText = reader.string("field"_L1);
    const std::optional<Field> field = fieldFromRawValue(fieldText);
    // An unknown field name is reported through the reader, with the offending text quoted.
    if (!field)
        reader.fail("field"_L1, u"\"%1\" is not one of the allowed values"_s.arg(fieldText));

    std::optional<qint64> itemIndex;
    // An absent key and a JSON null both mean no index; any other value is read with
    // reader.integer.
    const QJsonValue index = reader.object().value("itemIndex"_L1);
    if (!index.isUndefined() && !index.isNull())
        itemIndex = reader.integer("itemIndex"_L1);

    return {*field, itemIndex, reader.string("oldText"_L1), reader.string("newText"_L1)};
}

QJsonObject ReportTextEdits::Edit::toJson() const
{
    JsonObjectWriter writer;
    writer.setString("field"_L1, rawValue(field));
    // The index is written only when present, so an edit without one has no itemIndex key, and
    // fromJson reads that back as no index.
    if (itemIndex)
        writer.setInteger("itemIndex"_L1, *itemIndex);
    writer.setString("oldText"_L1, oldText);
    writer.setString("newText"_L1, newText);
    return writer.object();
}

ReportTextEdits ReportTextEdits::fromJson(const JsonObjectReader &reader)
{
    // The whole list is stored under the single key "edits", each element decoded by
    // Edit::fromJson.
    return {reader.recordList<Edit>("edits"_L1)};
}

QJsonObject ReportTextEdits::toJson() const
{
    JsonObjectWriter writer;
    writer.setRecordList("edits"_L1, edits);
    return writer.object();
}

} // namespace corvel
