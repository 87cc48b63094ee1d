#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace corvel {

class JsonObjectReader;

// One note type the report writer may assign: when it applies (`situation`) and how
// reports of that type are written (`prompt`). `id` is the value the model returns.
struct NoteTagRule
{
    QString id;
    QString name;
    QString situation;
    QString prompt;

    // The two built-in types, carrying whatever prompt they are given.
    static NoteTagRule meeting(const QString &prompt);
    static NoteTagRule memo(const QString &prompt);

    // The note types offered to the report writer: Meeting, Memo, then every custom rule,
    // unchanged and in order, whose name, situation and prompt are not blank.
    static QList<NoteTagRule> offeredRules(const QString &meetingPrompt, const QString &memoPrompt,
                                           const QList<NoteTagRule> &customRules);

    // All four keys are written and required; other keys are ignored.
    static NoteTagRule fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const NoteTagRule &, const NoteTagRule &) = default;
};

size_t qHash(const NoteTagRule &rule, size_t seed = 0);

} // namespace corvel
