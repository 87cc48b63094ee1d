#pragma once

#include "ai/CodexTool.h"
#include "archive/NoteLanguage.h"
#include "ask/AskExchange.h"
#include "library/EvidenceResult.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvel {

// The Codex route of Ask answers: one text-only `codex exec` run whose whole standard output
// is the answer. Each answer owns a private run folder ("corvel-ask-<UUID>", 0700) that holds
// the text-only catalogue while the answer is produced.
class CodexAskCompletion
{
public:
    CodexAskCompletion() = delete;

    static constexpr qsizetype answerLimit = 5000;

    // Throws SummaryServiceError, CancellationError, or the runner's, listing's and file errors.
    static QCoro::Task<QString> codexAnswer(QString question, QList<EvidenceResult> evidence, QList<AskExchange> history,
                                            NoteLanguage language, QString instructions, QString model,
                                            CodexTool tool = CodexTool(), CancellationToken token = {},
                                            Clock &clock = Clock::system());

    // The complete argument list of the answer's exec run.
    static QStringList codexArguments(const QString &directory, const QString &model);

    // The answer trimmed; throws SummaryServiceError::invalidResponse for an empty or overlong
    // answer or one that carries a model control marker.
    static QString validate(const QString &output);
};

} // namespace corvel
