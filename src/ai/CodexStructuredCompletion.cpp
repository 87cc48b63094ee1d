/*
 * Runs exec with --json, a schema file and an output file in a private folder, and returns the
 * final message read back from that file. The schema and the text-only catalogue are written
 * before the run. The JSON event stream on standard output is consulted only when the run fails,
 * to choose the user-facing message.
 */
#include "ai/CodexStructuredCompletion.h"

#include "ai/CodexTextOnlyPolicy.h"
#include "ai/CommandRunner.h"
#include "ai/ProviderReadinessService.h"
#include "ai/SummaryServiceError.h"
#include "platform/PrivateTempDir.h"
#include "support/DurableFile.h"
#include "support/Error.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace corvel {

namespace {

// Error texts worth reading: the message of an "error" event or of a failed turn.
std::optional<QString> eventErrorText(const QString &line)
{
    // Lines that are not JSON objects, such as plain log text, yield nothing instead of an error.
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject event = document.object();
    const QJsonValue type = event.value(QStringLiteral("type"));
    // Two event shapes carry text: a top-level message on type error, and error.message on type
    // turn.failed.
    if (type == QJsonValue(QStringLiteral("error"))) {
        const QJsonValue message = event.value(QStringLiteral("message"));
        if (message.isString())
            return message.toString();
    } else if (type == QJsonValue(QStringLiteral("turn.failed"))) {
        const QJsonValue error = event.value(QStringLiteral("error"));
        if (error.isObject()) {
            const QJsonValue message = error.toObject().value(QStringLiteral("message"));
            if (message.isString())
                return message.toString();
        }
    }
    return std::nullopt;
}

QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // The whole file is decoded at once; any invalid byte sequence fails the read rather than
    // returning replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Error(QStringLiteral("%1 is not valid UTF-8 text.").arg(path));
    return text;
}

} // namespace

QStringList CodexStructuredCompletion::arguments(const QString &directory, const QString &model)
{
    // Both paths are built from the folder where the schema is written and from which the output
    // is read.
    return CodexTextOnlyPolicy::execArguments(directory, model, {
        QStringLiteral("--json"),
        QStringLiteral("--output-schema"), directory + QLatin1Char('/') + schemaFileName(),
        QStringLiteral("--output-last-message"), directory + QLatin1Char('/') + outputFileName(),
    });
}

QString CodexStructuredCompletion::failureMessage(const QString &standardOutput)
{
    // Splits on LF through CR, NEL and the two Unicode separators, so events are found whatever
    // line ending is used.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList texts;
    for (const QString &line : standardOutput.split(lineBreaks, Qt::SkipEmptyParts))
        if (const std::optional<QString> text = eventErrorText(line))
            texts << *text;
    // The texts are joined and lowercased, so matching ignores case and can span texts from
    // different events.
    const QString joined = texts.join(QLatin1Char(' ')).toLower();

    const auto has = [&joined](const char *needle) { return joined.contains(QLatin1String(needle)); };
    // The checks run in order, so text that names both an unsupported model and a rate limit gets
    // the model message.
    if (has("model is not supported") || has("unsupported model"))
        return QStringLiteral("The selected Codex model is not available with this ChatGPT account. "
                              "Update Codex CLI or choose another AI route. The transcript is safe.");
    // The status needles match JSON written inside the message text, with no space after the
    // colon.
    if (has("rate limit") || has("usage limit") || has("\"status\":429"))
        return QStringLiteral("The ChatGPT/Codex usage limit was reached. Retry after it resets. The transcript is safe.");
    if (has("unauthorized") || has("not logged in") || has("\"status\":401"))
        return QStringLiteral("ChatGPT sign-in is no longer valid. Sign in again in Settings, then retry. "
                              "The transcript is safe.");
    return QStringLiteral("Codex could not create notes. Check the ChatGPT connection and retry. The transcript is safe.");
}

QCoro::Task<QString> CodexStructuredCompletion::complete(QString prompt, QString schema, QString model, CodexTool tool,
                                                         CancellationToken token, Clock &clock)
{
    const QString executable = co_await ProviderReadinessService::readyCodexExecutable(tool, token);

    // The folder lives in the private base, not the shared /tmp: the schema and the
    // generated report inside it are the user's data. Removed when `folder` goes away.
    PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("corvel-codex-"));
    // The schema must exist before the run reads it.
    DurableFile::replaceAtomically(folder.filePath(schemaFileName()), schema.toUtf8());
    co_await CodexTextOnlyPolicy::prepareCatalog(folder.path(), model, executable, tool, token, clock);

    const CommandResult result = co_await CommandRunner::run(executable, arguments(folder.path(), model), prompt,
                                                             CodexTool::execEnvironment(),
                                                             CommandRunner::codexCredentialEnvironmentKeys(), token);
    // A child ended by our own termination request exits non-zero; that is the user's stop,
    // not a failure of the tool.
    token.throwIfCancelled();
    // A non-zero exit that gets past the cancel check is the tool's own failure.
    if (result.exitCode != 0)
        throw SummaryServiceError::commandFailed(failureMessage(result.standardOutput));
    // The output file is read only on success; if it is missing, the read throws Error.
    co_return readUtf8File(folder.filePath(outputFileName()));
}

} // namespace corvel
