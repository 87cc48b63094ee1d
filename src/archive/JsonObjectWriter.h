#pragma once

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

// Builds the JSON object of one record by the archive's rules: an absent optional value
// is left out (never null), UUIDs are upper-case text, dates are whole-second UTC text,
// and a number that is not finite throws JsonEncodingError instead of turning into null.
class JsonObjectWriter
{
public:
    void setString(QLatin1StringView key, const QString &value);
    void setNumber(QLatin1StringView key, double value);
    void setInteger(QLatin1StringView key, qint64 value);
    void setUuid(QLatin1StringView key, const QUuid &value);
    void setDate(QLatin1StringView key, const QDateTime &value);
    void setStringList(QLatin1StringView key, const QStringList &value);
    void setObject(QLatin1StringView key, const QJsonObject &value);

    void setOptionalString(QLatin1StringView key, const std::optional<QString> &value);
    void setOptionalNumber(QLatin1StringView key, std::optional<double> value);
    void setOptionalDate(QLatin1StringView key, const std::optional<QDateTime> &value);
    void setOptionalStringList(QLatin1StringView key, const std::optional<QStringList> &value);

    // Nested records, each written by its own toJson().
    template <typename Record>
    void setRecord(QLatin1StringView key, const Record &record)
    {
        setObject(key, record.toJson());
    }
    template <typename Record>
    void setOptionalRecord(QLatin1StringView key, const std::optional<Record> &record)
    {
        if (record)
            setObject(key, record->toJson());
    }
    template <typename Record>
    void setRecordList(QLatin1StringView key, const QList<Record> &records)
    {
        QJsonArray array;
        for (const Record &record : records)
            array.append(record.toJson());
        m_object.insert(key, array);
    }

    static QString uuidText(const QUuid &value);

    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

} // namespace corvel
