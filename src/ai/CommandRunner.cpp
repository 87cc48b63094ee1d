#include "ai/CommandRunner.h"

#include "ai/CommandRunError.h"
#include "platform/PrivateTempDir.h"
#include "support/DurableFile.h"
#include "support/Error.h"
#include "support/FileSystemError.h"
#include "support/Suspension.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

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
    try {
        DurableFile::replaceAtomically(path, input.toUtf8());
    } catch (const FileSystemError &error) {
        throw CommandRunError(error.userMessage());
    }
}

// UTF-8 with one U+FFFD for each invalid sequence, where a sequence is the longest start of a
// well-formed character (at least one byte). QString::fromUtf8 alone would put one U+FFFD
// for every byte of a character cut short, such as the end of output stopped mid-emoji.
QString decodeOutput(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString result;
    result.reserve(size);
    // Fed only whole characters. A byte order mark is output like any other character: kept.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    qsizetype validStart = 0;
    auto takeValid = [&](qsizetype end) {
        if (end > validStart)
            result += decoder.decode(QByteArrayView(bytes).sliced(validStart, end - validStart));
    };

    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The length a lead byte announces and the range its second byte must fall in, which
        // rules out overlong forms, surrogates and values beyond U+10FFFF.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        qsizetype next = i + 1;
        for (int k = 1; k < length && next < size; ++k) {
            const unsigned char byte = data[next];
            if (k == 1 ? (byte < low || byte > high) : (byte < 0x80 || byte > 0xBF))
                break;
            ++next;
        }
        if (length > 0 && next - i == length) {
            i = next;
            continue;
        }
        takeValid(i);
        result += QChar(QChar::ReplacementCharacter);
        i = next;
        validStart = i;
    }
    takeValid(size);
    return result;
}

QString readOutput(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CommandRunError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return decodeOutput(file.readAll());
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
    // Declared before the process so that it is destroyed after it: the process object
    // and whatever it holds open go first, then the folder is removed.
    PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("corvel-command-"));
    // The child runs under the event loop of this thread: QProcess reports its exit
    // through a notifier, so waiting never blocks the caller's thread.
    QProcess process;

    const QString outputPath = folder.filePath(QStringLiteral("stdout.log"));
    const QString errorPath = folder.filePath(QStringLiteral("stderr.log"));
    createEmptyFile(outputPath);
    createEmptyFile(errorPath);

    // A name without a folder is a file of the working folder like any relative path;
    // QProcess would look it up in PATH, and PATH must not choose which program runs.
    process.setProgram(executable.contains(QLatin1Char('/')) ? executable : QStringLiteral("./") + executable);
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
