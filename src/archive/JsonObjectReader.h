#pragma once

#include "archive/JsonDecodingError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvel {

// Reads the fields of one JSON object by the archive's rules: a required field must be
// present with a value of the right kind; an optional field that is missing or null is
// absent; keys nobody asks for are ignored. Every failure throws JsonDecodingError with
// the path of the offending value.
//
// A nested reader refers to its parent to build that path only when it is needed, so it
// must not outlive the reader it came from (decode nested records inside the call).
class JsonObjectReader
{
public:
    // Implicit so that `Record::fromJson(object)` reads a top-level object directly.
    JsonObjectReader(const QJsonObject &object); // NOLINT(google-explicit-constructor)

    // The object of a whole document; a syntax error or a document that is not an
    // object throws JsonDecodingError.
    static QJsonObject parseDocument(const QByteArray &json);

    const QJsonObject &object() const noexcept { return m_object; }

    QString string(QLatin1StringView key) const;
    std::optional<QString> optionalString(QLatin1StringView key) const;
    double number(QLatin1StringView key) const;
    std::optional<double> optionalNumber(QLatin1StringView key) const;
    // A JSON number with a whole value that fits 64 bits.
    qint64 integer(QLatin1StringView key) const;
    // 36-character UUID text, either letter case.
    QUuid uuid(QLatin1StringView key) const;
    QDateTime date(QLatin1StringView key) const;
    std::optional<QDateTime> optionalDate(QLatin1StringView key) const;
    QStringList stringList(QLatin1StringView key) const;
    std::optional<QStringList> optionalStringList(QLatin1StringView key) const;

    // An enumeration stored as its raw value; E::fromRawValue decides what is allowed.
    template <typename E>
    E enumeration(QLatin1StringView key) const
    {
        return enumerationFrom<E>(key, string(key));
    }
    template <typename E>
    std::optional<E> optionalEnumeration(QLatin1StringView key) const
    {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        return enumerationFrom<E>(key, *text);
    }

    // A nested record; Record::fromJson(const JsonObjectReader &) reads it.
    template <typename Record>
    Record record(QLatin1StringView key) const
    {
        const JsonObjectReader nested(requiredObject(key), this, key);
        return Record::fromJson(nested);
    }
    template <typename Record>
    std::optional<Record> optionalRecord(QLatin1StringView key) const
    {
        const std::optional<QJsonObject> object = optionalObject(key);
        if (!object)
            return std::nullopt;
        const JsonObjectReader nested(*object, this, key);
        return Record::fromJson(nested);
    }

    // A list of nested records, in order; one bad element fails the whole list.
    template <typename Record>
    QList<Record> recordList(QLatin1StringView key) const
    {
        const QJsonArray array = requiredArray(key);
        QList<Record> result;
        result.reserve(array.size());
        for (qsizetype index = 0; index < array.size(); ++index) {
            const QJsonValue element = array.at(index);
            if (!element.isObject())
                failElement(key, index, QStringLiteral("expected an object"));
            const JsonObjectReader nested(element.toObject(), this, key, index);
            result.append(Record::fromJson(nested));
        }
        return result;
    }

    // The path of this object, or of one of its keys.
    QString codingPath() const;
    QString codingPath(QLatin1StringView key) const;

    [[noreturn]] void fail(QLatin1StringView key, const QString &problem) const;

private:
    JsonObjectReader(const QJsonObject &object, const JsonObjectReader *parent, QLatin1StringView key,
                     qsizetype index = -1);

    QJsonValue present(QLatin1StringView key) const;
    QJsonObject requiredObject(QLatin1StringView key) const;
    std::optional<QJsonObject> optionalObject(QLatin1StringView key) const;
    QJsonArray requiredArray(QLatin1StringView key) const;
    QStringList stringsOf(QLatin1StringView key, const QJsonValue &value) const;
    QDateTime dateOf(QLatin1StringView key, const QJsonValue &value) const;
    [[noreturn]] void failElement(QLatin1StringView key, qsizetype index, const QString &problem) const;
    [[noreturn]] void failInvalidRawValue(QLatin1StringView key, const QString &text) const;

    template <typename E>
    E enumerationFrom(QLatin1StringView key, const QString &text) const
    {
        const std::optional<E> value = E::fromRawValue(text);
        if (!value)
            failInvalidRawValue(key, text);
        return *value;
    }

    QJsonObject m_object;
    const JsonObjectReader *m_parent = nullptr;
    QLatin1StringView m_key;
    qsizetype m_index = -1;
};

} // namespace corvel
