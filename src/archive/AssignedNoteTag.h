#pragma once

#include <QJsonObject>
#include <QString>

namespace corvel {

class JsonObjectReader;

// The note type assigned to a report, copied from the rule so that the report keeps
// its type when the rule is later renamed or removed.
struct AssignedNoteTag
{
    QString id;
    QString name;

    // Both keys are written and required; other keys are ignored.
    static AssignedNoteTag fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const AssignedNoteTag &, const AssignedNoteTag &) = default;
};

size_t qHash(const AssignedNoteTag &tag, size_t seed = 0);

} // namespace corvel
