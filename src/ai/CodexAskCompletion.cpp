/*
 * Produces one Ask answer from a text-only exec run. It finds the ready executable, prepares the
 * text-only catalogue in a private folder, and sends the instructions and prompt on standard
 * input. It then checks and trims standard output.
 */
#include "ai/CodexAskCompletion.h"

#include "ai/AskPrompt.h"
#include "ai/CodexTextOnlyPolicy.h"
#include "ai/CommandRunner.h"
#include "ai/GraphemeText.h"
#include "ai/ProviderReadinessService.h"
#include "ai/SummaryServiceError.h"
#include "platform/PrivateTempDir.h"

namespace corvel {

QStringList CodexAskCompletion::codexArguments(const QString &directory, const QString &model)
{
    // No extra flags are needed, because the answer is read from plain standard output rather than
    // from a file.
    return CodexTextOnlyPolicy::execArguments(directory, model, {});
}

QString CodexAskCompletion::validate(const QString &output)
{
    const QString answer = output.trimmed();
    // The limit counts graphemes, so a flag emoji made of several code units counts as one toward
    // the 5000.
    if (answer.isEmpty() || GraphemeText::count(answer) > answerLimit)
        throw SummaryServiceError::invalidResponse();
    // Any of these fragments anywhere in the answer rejects the whole answer.
    for (const char *marker : {"<|", "</s>", "undisclosed_metadata_present"})
        if (answer.contains(QLatin1String(marker)))
            throw SummaryServiceError::invalidResponse();
    return answer;
}

QCoro::Task<QString> CodexAskCompletion::codexAnswer(QString question, QList<EvidenceResult> evidence,
                                                     QList<AskExchange> history, NoteLanguage language,
                                                     QString instructions, QString model, CodexTool tool,
                                                     CancellationToken token, Clock &clock)
{
    const QString executable = co_await ProviderReadinessService::readyCodexExecutable(tool, token);

    // In the private base, not the shared /tmp; removed when `folder` goes away.
    PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("corvel-ask-"));
    // The catalogue has to be in the folder before the run, which is given that folder.
    co_await CodexTextOnlyPolicy::prepareCatalog(folder.path(), model, executable, tool, token, clock);

    const QString prompt = AskPrompt::instructions(instructions) + QStringLiteral("\n\n")
                           + AskPrompt::make(question, evidence, language, history);
    const CommandResult result = co_await CommandRunner::run(executable, codexArguments(folder.path(), model), prompt,
                                                             CodexTool::execEnvironment(),
                                                             CommandRunner::codexCredentialEnvironmentKeys(), token);
    // A run stopped through the token exits non-zero, so checking here reports it as a
    // cancellation instead of a failed command.
    token.throwIfCancelled();
    if (result.exitCode != 0)
        throw SummaryServiceError::commandFailed(QStringLiteral("Codex could not answer. Check sign-in and try again."));
    co_return validate(result.standardOutput);
}

} // namespace corvel
