#include "ai/CommandRunner.h"

#include "ai/CommandRunError.h"
#include "platform/PrivateTempDir.h"
#include "support/Error.h"
#include "support/Suspension.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <memory>

namespace corvel {

namespace {

QProcessEnvironment childEnvironment(const QHash<QString, QString> &environment, const QSet<QString> &removing)
{
    QProcessEnvironment result = QProcessEnvironment::systemEnvironment();

    QStringList path{result.value(QStringLiteral("PATH"))};
    path << CommandRunner::pathFolders();
    path.removeAll(QString());
    result.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));

    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        result.insert(it.key(), it.value());
    // Removal wins over a value set just above.
    for (const QString &name : removing)
        result.remove(name);
    return result;
}

void createEmptyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw CommandRunError(QStringLiteral("Could not create %1: %2").arg(path, file.errorString()));
}

void writeInput(const QString &path, const QString &input)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(input.toUtf8()) < 0 || !file.commit())
        throw CommandRunError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

QString readOutput(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CommandRunError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    // fromUtf8 puts U+FFFD in place of every invalid sequence.
    return QString::fromUtf8(file.readAll());
}

} // namespace

QStringList CommandRunner::pathFolders()
{
    return {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin")};
}

QStringList CommandRunner::resolveFolders()
{
    return {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
}

const QSet<QString> &CommandRunner::codexCredentialEnvironmentKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("OPENAI_API_KEY"),
        QStringLiteral("CODEX_API_KEY"),
        QStringLiteral("CODEX_ACCESS_TOKEN"),
        QStringLiteral("OPENAI_IDENTITY_TOKEN_FILE"),
        QStringLiteral("OPENAI_IDENTITY_PROVIDER_ID"),
        QStringLiteral("OPENAI_IDENTITY_TOKEN_AUDIENCE"),
    };
    return keys;
}

std::optional<QString> CommandRunner::resolve(const QString &name, const QStringList &searchFolders)
{
    for (const QString &folder : searchFolders) {
        const QString candidate = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<CommandResult> CommandRunner::run(QString executable, QStringList arguments, std::optional<QString> input,
                                              QHash<QString, QString> environment, QSet<QString> removingEnvironment,
                                              CancellationToken token)
{
    // The child runs under the event loop of this thread: QProcess reports its exit
    // through a notifier, so waiting never blocks the caller's thread. Declared before the
    // folder so the folder (destroyed first) is removed only after the process object.
    QProcess process;
    PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("corvel-command-"));

    const QString outputPath = folder.filePath(QStringLiteral("stdout.log"));
    const QString errorPath = folder.filePath(QStringLiteral("stderr.log"));
    createEmptyFile(outputPath);
    createEmptyFile(errorPath);

    process.setProgram(executable);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment(environment, removingEnvironment));
    process.setStandardOutputFile(outputPath, QIODevice::Append);
    process.setStandardErrorFile(errorPath, QIODevice::Append);

    if (input) {
        const QString inputPath = folder.filePath(QStringLiteral("stdin.txt"));
        writeInput(inputPath, *input);
        process.setStandardInputFile(inputPath);
    } else {
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    }

    token.throwIfCancelled();

    auto exited = std::make_shared<Suspension>(&process);
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &process, [exited] { exited->resume(); });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [exited, &failedToStart](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            exited->resume();
        }
    });
    // A cancellation that arrived before this registration is delivered at the next turn of
    // the event loop, so a child launched just after it still receives its SIGTERM.
    auto registration = token.onCancel(&process, [&process] {
        if (process.state() != QProcess::NotRunning)
            process.terminate();
    });

    process.start(QIODevice::NotOpen);
    co_await exited->wait();
    registration.reset();

    if (failedToStart)
        throw CommandRunError(QStringLiteral("Could not start %1: %2").arg(executable, process.errorString()));

    CommandResult result;
    result.exitCode = process.exitCode();
    result.standardOutput = readOutput(outputPath);
    result.standardError = readOutput(errorPath);
    co_return result;
}

} // namespace corvel
