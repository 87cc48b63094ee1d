/*
 * Builds the note-type rules the report writer chooses among. There are two built-in rules, whose
 * id, name and situation are fixed and whose prompt the caller supplies, plus custom rules
 * filtered by offeredRules. Rules also convert to and from JSON under four string keys and hash
 * all four fields.
 */
#include "archive/NoteTagRule.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Whitespace-only text such as "  \n" counts as blank.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

NoteTagRule NoteTagRule::meeting(const QString &prompt)
{
    return {u"meeting"_s, u"Meeting"_s,
            u"A discussion to coordinate work, make shared decisions, assign responsibilities, or agree on "
            "next steps."_s,
            prompt};
}

NoteTagRule NoteTagRule::memo(const QString &prompt)
{
    // The Memo situation tells the model to pick Memo when unsure, which makes it the fallback
    // type.
    return {u"memo"_s, u"Memo"_s,
            u"Personal thoughts, ideas, observations, reflections, or everyday recordings without a shared "
            "coordination or decision-making purpose. Use Memo when the situation is unclear."_s,
            prompt};
}

QList<NoteTagRule> NoteTagRule::offeredRules(const QString &meetingPrompt, const QString &memoPrompt,
                                             const QList<NoteTagRule> &customRules)
{
    // The built-ins always come first. Ids are not compared, so a custom rule is kept even if its
    // id equals "meeting" or "memo".
    QList<NoteTagRule> rules{meeting(meetingPrompt), memo(memoPrompt)};
    for (const NoteTagRule &rule : customRules) {
        // Only name, situation and prompt are checked; a custom rule with a blank id still passes.
        if (!isBlank(rule.name) && !isBlank(rule.situation) && !isBlank(rule.prompt))
            rules.append(rule);
    }
    return rules;
}

NoteTagRule NoteTagRule::fromJson(const JsonObjectReader &reader)
{
    return {reader.string("id"_L1), reader.string("name"_L1), reader.string("situation"_L1),
            reader.string("prompt"_L1)};
}

QJsonObject NoteTagRule::toJson() const
{
    JsonObjectWriter writer;
    writer.setString("id"_L1, id);
    writer.setString("name"_L1, name);
    writer.setString("situation"_L1, situation);
    writer.setString("prompt"_L1, prompt);
    return writer.object();
}

size_t qHash(const NoteTagRule &rule, size_t seed)
{
    // Fields are added in declaration order, so rules that compare equal hash alike.
    return RecordHasher(seed).add(rule.id).add(rule.name).add(rule.situation).add(rule.prompt).result();
}

} // namespace corvel
