/*
 * Collects key/value pairs into one QJsonObject that callers read back through object(). Each
 * setter inserts under its key, so setting a key twice keeps the last value. Values with no JSON
 * form throw JsonEncodingError naming the key before anything is inserted. Each optional setter
 * calls the plain setter only when a value is present, so an absent value leaves its key out.
 */
#include "archive/JsonObjectWriter.h"

#include "archive/ArchiveDate.h"
#include "archive/JsonEncodingError.h"

#include <cmath>

namespace corvel {

QString JsonObjectWriter::uuidText(const QUuid &value)
{
    // WithoutBraces gives the bare 8-4-4-4-12 hex form, and upper-casing fixes the letter case of
    // the hex digits in the stored text.
    return value.toString(QUuid::WithoutBraces).toUpper();
}

void JsonObjectWriter::setString(QLatin1StringView key, const QString &value)
{
    m_object.insert(key, value);
}

void JsonObjectWriter::setNumber(QLatin1StringView key, double value)
{
    // Checked before the insert, so a rejected NaN or infinity leaves the object unchanged.
    if (!std::isfinite(value))
        throw JsonEncodingError(key, QStringLiteral("it is not a finite number"));
    m_object.insert(key, value);
}

void JsonObjectWriter::setInteger(QLatin1StringView key, qint64 value)
{
    m_object.insert(key, value);
}

void JsonObjectWriter::setUuid(QLatin1StringView key, const QUuid &value)
{
    m_object.insert(key, uuidText(value));
}

void JsonObjectWriter::setDate(QLatin1StringView key, const QDateTime &value)
{
    const QString text = ArchiveDate::format(value);
    // An empty result from ArchiveDate::format is taken as a date it could not format, and the
    // message gives the supported year range.
    if (text.isEmpty())
        throw JsonEncodingError(key, QStringLiteral("it is not a date between the years 1 and 9999"));
    m_object.insert(key, text);
}

void JsonObjectWriter::setStringList(QLatin1StringView key, const QStringList &value)
{
    m_object.insert(key, QJsonArray::fromStringList(value));
}

void JsonObjectWriter::setObject(QLatin1StringView key, const QJsonObject &value)
{
    m_object.insert(key, value);
}

void JsonObjectWriter::setOptionalString(QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        setString(key, *value);
}

void JsonObjectWriter::setOptionalNumber(QLatin1StringView key, std::optional<double> value)
{
    if (value)
        setNumber(key, *value);
}

void JsonObjectWriter::setOptionalDate(QLatin1StringView key, const std::optional<QDateTime> &value)
{
    if (value)
        setDate(key, *value);
}

void JsonObjectWriter::setOptionalStringList(QLatin1StringView key, const std::optional<QStringList> &value)
{
    if (value)
        setStringList(key, *value);
}

} // namespace corvel
