#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvel {

class JsonObjectReader;

// One moment of a report, tied to a position in the recording when `timestamp` is set.
struct NotableMoment
{
    QUuid id;
    std::optional<double> timestamp;
    QString text;

    static NotableMoment fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const NotableMoment &, const NotableMoment &) = default;
};

size_t qHash(const NotableMoment &moment, size_t seed = 0);

} // namespace corvel
