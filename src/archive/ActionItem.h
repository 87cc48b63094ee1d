#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvel {

class JsonObjectReader;

// One action of a report. Owner and due date are free text as the model wrote them.
struct ActionItem
{
    QUuid id;
    QString task;
    std::optional<QString> owner;
    std::optional<QString> due;

    static ActionItem fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ActionItem &, const ActionItem &) = default;
};

size_t qHash(const ActionItem &item, size_t seed = 0);

} // namespace corvel
