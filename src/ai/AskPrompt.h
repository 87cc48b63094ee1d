#pragma once

#include "archive/NoteLanguage.h"
#include "ask/AskExchange.h"
#include "library/EvidenceResult.h"

#include <QList>
#include <QString>

namespace corvel {

// The two texts every provider receives for an Ask answer: the instructions (grounded, cited
// answering plus the user's answer style) and the user message (answer language, recent
// conversation, the question and the numbered excerpts). The excerpt numbers are the
// citation numbers the answer uses, so they follow the order of the evidence list.
class AskPrompt
{
public:
    AskPrompt() = delete;

    // The rules, the style heading, `custom` trimmed (or the default style when blank) and
    // the closing rule; no line feed at the end.
    static QString instructions(const QString &custom);

    // `recordedAt` is written in the local time zone. Excerpts are cut to 900 characters,
    // except reports the user attached; only the last 4 exchanges are kept.
    static QString make(const QString &question, const QList<EvidenceResult> &evidence, NoteLanguage language,
                        const QList<AskExchange> &history);
};

} // namespace corvel
