#pragma once

#include "ai/CodexTool.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace corvel {

// Has the Codex CLI answer one prompt with one JSON text constrained by a JSON schema, in
// the text-only, read-only configuration. The schema goes to the tool as a file and the
// tool's final message comes back through a second file, both in a private folder of the
// call ("corvel-codex-<UUID>", 0700) that is removed however the call ends.
class CodexStructuredCompletion
{
public:
    CodexStructuredCompletion() = delete;

    static QString schemaFileName() { return QStringLiteral("summary-schema.json"); }
    static QString outputFileName() { return QStringLiteral("summary-output.json"); }

    // The tool's final message, unchanged (parsing and validation are the caller's).
    // Throws SummaryServiceError, CancellationError, or the runner's and file errors.
    static QCoro::Task<QString> complete(QString prompt, QString schema, QString model, CodexTool tool = CodexTool(),
                                         CancellationToken token = {}, Clock &clock = Clock::system());

    // The complete argument list of the exec run for `directory`.
    static QStringList arguments(const QString &directory, const QString &model);

    // The message of a failed run, chosen from the error events on its standard output.
    static QString failureMessage(const QString &standardOutput);
};

} // namespace corvel
