/*
 * Implements typed reads of one JSON object's fields, each checking the value's JSON kind and
 * throwing JsonDecodingError through fail or failElement. The path in that error is built only
 * when it is needed, by walking up the parent readers. Required reads go through present, which
 * treats a missing key and null alike; optional reads return nullopt for either. Dates go through
 * ArchiveDate::parse, UUIDs through a strict text check before QUuid, and lists are checked
 * element by element.
 */
#include "archive/JsonObjectReader.h"

#include "archive/ArchiveDate.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace corvel {

namespace {

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// QUuid::fromString also takes braces and gives the nil UUID for bad text, which would
// hide a damaged identity; only the plain 8-4-4-4-12 form is an identity here.
bool isUuidText(const QString &text)
{
    // Exactly 36 characters: 32 hex digits plus four hyphens.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Positions 8, 13, 18 and 23 must be hyphens and every other one a hex digit of either
        // case, so braced or hyphen-less forms are rejected.
        if (hyphen ? text[i] != u'-' : !isHexDigit(text[i].unicode()))
            return false;
    }
    return true;
}

} // namespace

JsonObjectReader::JsonObjectReader(const QJsonObject &object)
    : m_object(object)
{
}

// A nested reader stores a pointer to its parent plus its key and index (-1 when it is not an
// array element) instead of a finished path string, so a path is built only when a read fails or a
// caller asks for one.
JsonObjectReader::JsonObjectReader(const QJsonObject &object, const JsonObjectReader *parent,
                                   QLatin1StringView key, qsizetype index)
    : m_object(object)
    , m_parent(parent)
    , m_key(key)
    , m_index(index)
{
}

QJsonObject JsonObjectReader::parseDocument(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The message carries Qt's error text and the byte offset; the path is empty because no field
    // has been reached yet.
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError({}, QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    // Valid JSON whose top level is an array or a scalar is refused, because every reader needs an
    // object.
    if (!document.isObject())
        throw JsonDecodingError({}, QStringLiteral("the document is not a JSON object"));
    return document.object();
}

QString JsonObjectReader::codingPath() const
{
    // The root reader has no path, so its own keys appear bare, for example "recordings".
    if (!m_parent)
        return {};
    // Asks the parent for the path of the key this object sits under, then appends the index if
    // this reader came from a list. Example: the reader for recordings[3] gets "recordings" from
    // the root and adds "[3]"; a reader under it for "transcript" then gives
    // "recordings[3].transcript".
    QString path = m_parent->codingPath(m_key);
    if (m_index >= 0)
        path += u'[' + QString::number(m_index) + u']';
    return path;
}

QString JsonObjectReader::codingPath(QLatin1StringView key) const
{
    const QString base = codingPath();
    return base.isEmpty() ? QString(key) : base + u'.' + key;
}

void JsonObjectReader::fail(QLatin1StringView key, const QString &problem) const
{
    throw JsonDecodingError(codingPath(key), problem);
}

void JsonObjectReader::failElement(QLatin1StringView key, qsizetype index, const QString &problem) const
{
    // Used for a bad array element, so the path ends in that element's index, for example
    // "tags[2]".
    throw JsonDecodingError(codingPath(key) + u'[' + QString::number(index) + u']', problem);
}

void JsonObjectReader::failInvalidRawValue(QLatin1StringView key, const QString &text) const
{
    fail(key, QStringLiteral("\"%1\" is not one of the allowed values").arg(text));
}

QJsonValue JsonObjectReader::present(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    // Null counts as missing, so a required key written as null fails the same way as an absent
    // one.
    if (value.isUndefined() || value.isNull())
        fail(key, QStringLiteral("no value for this required key"));
    return value;
}

QString JsonObjectReader::string(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isString())
        fail(key, QStringLiteral("expected a string"));
    return value.toString();
}

std::optional<QString> JsonObjectReader::optionalString(QLatin1StringView key) const
{
    // Missing and null both give nullopt, but a present value of another kind still fails rather
    // than being treated as absent.
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(key, QStringLiteral("expected a string"));
    return value.toString();
}

double JsonObjectReader::number(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    // Any JSON number passes here, whole or fractional; a string holding digits does not.
    if (!value.isDouble())
        fail(key, QStringLiteral("expected a number"));
    return value.toDouble();
}

std::optional<double> JsonObjectReader::optionalNumber(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        fail(key, QStringLiteral("expected a number"));
    return value.toDouble();
}

qint64 JsonObjectReader::integer(QLatin1StringView key) const
{
    const double value = number(key);
    // 2^63 itself does not fit; every double below it in magnitude that is whole does.
    constexpr double limit = 9223372036854775808.0;
    // Example: 3.0 passes; 3.5 fails the trunc test; 2^63 fails the upper bound; -2^63 passes and
    // converts exactly, because it is the smallest qint64.
    if (std::trunc(value) != value || value >= limit || value < -limit)
        fail(key, QStringLiteral("expected a whole number"));
    return static_cast<qint64>(value);
}

QUuid JsonObjectReader::uuid(QLatin1StringView key) const
{
    const QString text = string(key);
    if (!isUuidText(text))
        fail(key, QStringLiteral("\"%1\" is not a UUID").arg(text));
    // The text has already passed isUuidText, so this parse does not meet a malformed string.
    return QUuid::fromString(text);
}

// Shared by date and optionalDate. The value must be a string that ArchiveDate::parse accepts, and
// the failure message quotes the rejected text.
QDateTime JsonObjectReader::dateOf(QLatin1StringView key, const QJsonValue &value) const
{
    if (!value.isString())
        fail(key, QStringLiteral("expected a date string"));
    const QString text = value.toString();
    const std::optional<QDateTime> date = ArchiveDate::parse(text);
    if (!date)
        fail(key, QStringLiteral("\"%1\" is not an ISO 8601 date").arg(text));
    return *date;
}

QDateTime JsonObjectReader::date(QLatin1StringView key) const
{
    return dateOf(key, present(key));
}

std::optional<QDateTime> JsonObjectReader::optionalDate(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // A present value gets the full check, so a number in a date field fails instead of giving
    // nullopt.
    return dateOf(key, value);
}

// Copies the array in order; an empty array gives an empty list. The first non-string element
// throws with its index in the path, so no partial list is returned.
QStringList JsonObjectReader::stringsOf(QLatin1StringView key, const QJsonValue &value) const
{
    if (!value.isArray())
        fail(key, QStringLiteral("expected an array"));
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isString())
            failElement(key, index, QStringLiteral("expected a string"));
        result.append(element.toString());
    }
    return result;
}

QStringList JsonObjectReader::stringList(QLatin1StringView key) const
{
    return stringsOf(key, present(key));
}

std::optional<QStringList> JsonObjectReader::optionalStringList(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return stringsOf(key, value);
}

// Backs the record template: a missing, null or non-object value fails before any nested reader is
// made.
QJsonObject JsonObjectReader::requiredObject(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isObject())
        fail(key, QStringLiteral("expected an object"));
    return value.toObject();
}

std::optional<QJsonObject> JsonObjectReader::optionalObject(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        fail(key, QStringLiteral("expected an object"));
    return value.toObject();
}

// Backs recordList, which then checks separately that each element is an object.
QJsonArray JsonObjectReader::requiredArray(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isArray())
        fail(key, QStringLiteral("expected an array"));
    return value.toArray();
}

} // namespace corvel
