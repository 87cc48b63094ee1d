/*
 * Reads index.json from the archive root, parses it as JSON, checks the schema version and then
 * decodes every recording into the reduced ArchiveIndex structs. Each JSON object is handled by a
 * Decoder that carries its place in the document, so the ArchiveReadError thrown at the first
 * problem names it in full, as in "recordings[3].summary.actionItems[0].task is missing." Nested
 * Decoders are made from a parent by optionalObject or element, which extend that place.
 * parseDateTime and parseUuid are strict fixed-layout parsers used here and by the tools that take
 * a recording id. No partial index is ever returned.
 */
#include "ArchiveIndexReader.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvel {

// The text is kept as the UTF-8 std::string behind what(), and description() decodes it back, so
// non-ASCII messages survive the round trip.
ArchiveReadError::ArchiveReadError(const QString &description) : std::runtime_error(description.toStdString()) {}

QString ArchiveReadError::description() const
{
    return QString::fromStdString(what());
}

namespace {

// Decodes one object, naming the place of the first problem in its error: "recordings[3].title".
class Decoder
{
public:
    // An empty place marks the top-level object, whose keys are then named bare, as in
    // "schemaVersion is missing."
    Decoder(const QJsonObject &object, QString place) : object(object), place(std::move(place)) {}

    QString string(const QString &key) const
    {
        // A key present with null is not missing, so "title": null fails as "is not a string"
        // here, while optionalString would accept it as no value.
        const QJsonValue v = required(key);
        if (!v.isString())
            wrongType(key, "a string");
        return v.toString();
    }

    std::optional<QString> optionalString(const QString &key) const
    {
        // Absent and null are treated alike: both give no value rather than an error.
        const QJsonValue v = object.value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isString())
            wrongType(key, "a string");
        return v.toString();
    }

    double number(const QString &key) const
    {
        const QJsonValue v = required(key);
        if (!v.isDouble())
            wrongType(key, "a number");
        return v.toDouble();
    }

    int integer(const QString &key) const
    {
        const QJsonValue v = required(key);
        const double d = v.toDouble();
        if (!v.isDouble() || std::trunc(d) != d || std::abs(d) > 2147483647.0)
            wrongType(key, "an integer");
        return static_cast<int>(d);
    }

    qint64 dateTime(const QString &key) const
    {
        // The value goes through string() first, so a non-string is reported as "is not a string"
        // and only a malformed string as "is not a date-time".
        const std::optional<qint64> seconds = ArchiveIndexReader::parseDateTime(string(key));
        if (!seconds)
            wrongType(key, "a date-time");
        return *seconds;
    }

    bool hasDateTime(const QString &key) const
    {
        // An absent or null key gives false; a present one must still be a valid date-time or the
        // whole read fails, though the time itself is discarded.
        if (isAbsent(object.value(key)))
            return false;
        dateTime(key);
        return true;
    }

    QUuid uuid(const QString &key) const
    {
        const std::optional<QUuid> id = ArchiveIndexReader::parseUuid(string(key));
        if (!id)
            wrongType(key, "a UUID");
        return *id;
    }

    QJsonArray array(const QString &key) const
    {
        const QJsonValue v = required(key);
        if (!v.isArray())
            wrongType(key, "an array");
        return v.toArray();
    }

    QStringList strings(const QString &key) const
    {
        // One non-string element fails the whole list, and the error names the key, not the
        // element's index.
        const QJsonArray a = array(key);
        QStringList list;
        list.reserve(a.size());
        for (const QJsonValue &v : a) {
            if (!v.isString())
                wrongType(key, "an array of strings");
            list << v.toString();
        }
        return list;
    }

    std::optional<Decoder> optionalObject(const QString &key) const
    {
        const QJsonValue v = object.value(key);
        if (isAbsent(v))
            return std::nullopt;
        if (!v.isObject())
            wrongType(key, "an object");
        // The child's place is the parent's plus the key, such as "recordings[3].summary".
        return Decoder(v.toObject(), place + QLatin1Char('.') + key);
    }

    Decoder element(const QJsonArray &a, qsizetype i, const QString &key) const
    {
        if (!a.at(i).isObject())
            wrongType(key, "an array of objects");
        // Inside the summary of recording 3, key "actionItems" and i = 0 give the place
        // "recordings[3].summary.actionItems[0]".
        return Decoder(a.at(i).toObject(), path(key) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
    }

private:
    static bool isAbsent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

    QJsonValue required(const QString &key) const
    {
        const QJsonValue v = object.value(key);
        // Only an undefined value counts as missing; null passes and is then caught by each
        // caller's type check.
        if (v.isUndefined())
            fail(QStringLiteral("%1 is missing.").arg(path(key)));
        return v;
    }

    // Being noreturn lets each caller go on using the value right after the check, with no else
    // branch.
    [[noreturn]] void wrongType(const QString &key, const char *expected) const
    {
        fail(QStringLiteral("%1 is not %2.").arg(path(key), QLatin1String(expected)));
    }

    [[noreturn]] static void fail(const QString &what)
    {
        throw ArchiveReadError(QStringLiteral("index.json cannot be decoded: ") + what);
    }

    QString path(const QString &key) const { return place.isEmpty() ? key : place + QLatin1Char('.') + key; }

    QJsonObject object;
    QString place;
};

Recording decodeRecording(const Decoder &d)
{
    // Members are decoded in this order, so when several are bad the error names the first one
    // reached here.
    Recording r;
    r.id = d.uuid(QStringLiteral("id"));
    r.title = d.string(QStringLiteral("title"));
    r.recordedAt = d.dateTime(QStringLiteral("recordedAt"));
    r.duration = d.number(QStringLiteral("duration"));
    r.sourceFileName = d.string(QStringLiteral("sourceFileName"));
    r.deviceName = d.string(QStringLiteral("deviceName"));
    r.stage = d.string(QStringLiteral("stage"));
    // A recording counts as hidden exactly when it carries a valid hiddenAt; its time is not kept.
    r.hidden = d.hasDateTime(QStringLiteral("hiddenAt"));
    if (const std::optional<Decoder> t = d.optionalObject(QStringLiteral("transcript")))
        r.transcript = Transcript{t->string(QStringLiteral("text")), t->string(QStringLiteral("engine")),
                                  t->string(QStringLiteral("locale"))};
    // The summary itself is optional, but once present every one of its members except an item's
    // owner and due is required.
    if (const std::optional<Decoder> s = d.optionalObject(QStringLiteral("summary"))) {
        Summary summary;
        summary.overview = s->string(QStringLiteral("overview"));
        summary.keyPoints = s->strings(QStringLiteral("keyPoints"));
        summary.decisions = s->strings(QStringLiteral("decisions"));
        summary.openQuestions = s->strings(QStringLiteral("openQuestions"));
        const QString itemsKey = QStringLiteral("actionItems");
        const QJsonArray items = s->array(itemsKey);
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Decoder item = s->element(items, i, itemsKey);
            summary.actionItems << ActionItem{item.string(QStringLiteral("task")),
                                              item.optionalString(QStringLiteral("owner")),
                                              item.optionalString(QStringLiteral("due"))};
        }
        r.summary = std::move(summary);
    }
    return r;
}

// Parses count characters from position from as an unsigned decimal; the caller must have checked
// the text is long enough, and on failure value holds a partial result.
bool digits(const QString &text, qsizetype from, qsizetype count, int &value)
{
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

} // namespace

ArchiveIndex ArchiveIndexReader::read(const QString &libraryRoot)
{
    // The index always lives at <libraryRoot>/index.json; a missing or unreadable file throws with
    // the system's error text.
    QFile file(libraryRoot + QStringLiteral("/index.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveReadError(QStringLiteral("index.json cannot be read: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll can stop early on a read error, so the error state is checked rather than trusting
    // the bytes.
    if (file.error() != QFileDevice::NoError)
        throw ArchiveReadError(QStringLiteral("index.json cannot be read: ") + file.errorString());

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ArchiveReadError(QStringLiteral("index.json is not valid JSON (%1 at byte %2).")
                                   .arg(parseError.errorString())
                                   .arg(parseError.offset));
    // Valid JSON whose top level is an array or scalar is still rejected, before any member is
    // looked up.
    if (!document.isObject())
        throw ArchiveReadError(QStringLiteral("index.json cannot be decoded: the top level is not an object."));

    const Decoder top(document.object(), QString());
    ArchiveIndex index;
    // The version is looked at before the records: a newer archive must be reported as a format
    // this helper does not support, not as damaged records.
    index.schemaVersion = top.integer(QStringLiteral("schemaVersion"));
    if (index.schemaVersion != supportedSchemaVersion)
        throw ArchiveReadError(
            QStringLiteral("This archive format is not supported. Use a compatible version of Olvane."));

    const QString recordingsKey = QStringLiteral("recordings");
    const QJsonArray recordings = top.array(recordingsKey);
    // The records keep their stored order; sorting for display happens in the tools.
    index.recordings.reserve(recordings.size());
    for (qsizetype i = 0; i < recordings.size(); ++i)
        index.recordings << decodeRecording(top.element(recordings, i, recordingsKey));
    return index;
}

// A length of 20 allows only the Z form and 25 only the ±HH:mm form, so fractional seconds and
// other layouts are rejected before any character is read.
std::optional<qint64> ArchiveIndexReader::parseDateTime(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or ±HH:mm
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    // Each field sits at a fixed position, so "2025-3-26T09:15:00Z" fails on length and
    // "2025/03/26T09:15:00Z" on the separator at position 4.
    if (!digits(text, 0, 4, year) || text.at(4) != u'-' || !digits(text, 5, 2, month) || text.at(7) != u'-'
        || !digits(text, 8, 2, day) || text.at(10) != u'T' || !digits(text, 11, 2, hour) || text.at(13) != u':'
        || !digits(text, 14, 2, minute) || text.at(16) != u':' || !digits(text, 17, 2, second))
        return std::nullopt;
    const QDate date(year, month, day);
    // QDate rejects impossible days such as February 30, and second 60 is rejected too, so leap
    // seconds are not accepted.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    qint64 offset = 0;
    if (text.size() == 20) {
        if (text.at(19) != u'Z')
            return std::nullopt;
    } else {
        int offsetHours, offsetMinutes;
        const QChar sign = text.at(19);
        if ((sign != u'+' && sign != u'-') || !digits(text, 20, 2, offsetHours) || text.at(22) != u':'
            || !digits(text, 23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "+02:00" gives 7200 and "-05:30" gives -19800; subtracting it below turns local time
        // into UTC, so "2025-03-26T09:15:00+02:00" yields the same value as
        // "2025-03-26T07:15:00Z".
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'+' ? 1 : -1);
    }
    // 2440588 is the Julian day of 1970-01-01, so "1970-01-02T00:00:00Z" gives (2440589 - 2440588)
    // * 86400 = 86400.
    constexpr qint64 unixEpochJulianDay = 2440588;
    return (date.toJulianDay() - unixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::optional<QUuid> ArchiveIndexReader::parseUuid(const QString &text)
{
    // Checking length and layout first means braced forms (38 characters) and other inputs
    // QUuid::fromString might accept are turned away.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphen ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

} // namespace corvel
