/*
 * Exercises CommandRunner::run, which starts a program without a shell, feeds it optional standard
 * input, builds its environment and returns exit code and both output streams. The runs are
 * awaited synchronously through test::runTask. Helper scripts from the test data write what they
 * saw (arguments, standard input and its path, environment, run-folder mode) into the folder named
 * by $RECORD_DIR, and the tests compare those files. initTestCase redirects XDG_RUNTIME_DIR to a
 * private temporary folder and saves PATH. cleanup, after every test, restores PATH and fails if
 * any corvel-command-* run folder is left behind. The last tests cover program resolution against
 * a fixed folder list.
 */
#include "TaskRunner.h"

#include "ai/CommandRunError.h"
#include "ai/CommandRunner.h"
#include "platform/PrivateTempDir.h"
#include "support/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvel;

namespace {

using Environment = QHash<QString, QString>;

QString script(const char *name)
{
    return QStringLiteral(CORVEL_TEST_DATA_DIR "/scripts/") + QLatin1String(name);
}

// What invalid-utf8.sh prints: one U+FFFD for each invalid sequence, however many bytes it has.
const QString invalidUtf8Output = QStringLiteral("\uFEFF\uFFFDok \u2713 \uFFFDA \uFFFDB \uFFFD\uFFFDC");

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

// Splits each line at its first '=', so values keep any later '=' signs. A line without '=', or
// starting with one, is skipped.
QHash<QString, QString> readEnvironment(const QString &path)
{
    QHash<QString, QString> result;
    for (const QString &line : readText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            result.insert(line.left(eq), line.mid(eq + 1));
    }
    return result;
}

} // namespace

class TestCommandRunner : public QObject
{
    Q_OBJECT

private:
    // Holds the runtime base that initTestCase points XDG_RUNTIME_DIR at, so run folders of these
    // tests can be counted in isolation.
    QTemporaryDir m_runtime;
    // Written by the recording scripts; files in it are overwritten by each run.
    QTemporaryDir m_record;
    // PATH as found at start. Tests change PATH, and cleanup puts this value back.
    QByteArray m_savedPath;

    // Runs record.sh with $RECORD_DIR pointing at the test's record folder.
    CommandResult runRecorder(QStringList arguments, std::optional<QString> input = std::nullopt,
                              QHash<QString, QString> environment = {}, QSet<QString> removing = {})
    {
        // Inserted last, so a caller's RECORD_DIR is always overridden by the record folder.
        environment.insert(QStringLiteral("RECORD_DIR"), m_record.path());
        return test::runTask(CommandRunner::run(script("record.sh"), arguments, input, environment, removing));
    }

    QStringList leftoverRunFolders() const
    {
        // Hidden entries and plain files count too, so a leftover of any kind under the base fails
        // cleanup.
        return QDir(PrivateTempDir::base()).entryList({QStringLiteral("corvel-command-*")}, QDir::AllEntries | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QVERIFY(m_record.isValid());
        // Every run folder of this test lands in a base of its own, where leftovers show.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_savedPath = qgetenv("PATH");
    }

    void cleanup()
    {
        // Restored before the leftover check so a failing check cannot leave a changed PATH for
        // the next test.
        qputenv("PATH", m_savedPath);
        QCOMPARE(leftoverRunFolders(), QStringList());
    }

    void passesArgumentsWithoutAShellAndCapturesBothStreams()
    {
        // Contains a space, shell metacharacters, an empty argument and a glob. Recorded unchanged
        // and one per line, they show no splitting, expansion or dropping took place.
        const QStringList arguments{QStringLiteral("two words"), QStringLiteral("$HOME;echo x"), QString(),
                                    QStringLiteral("*")};
        // EXIT_CODE makes the script end with status 3.
        const CommandResult result = runRecorder(arguments, std::nullopt, {{QStringLiteral("EXIT_CODE"), QStringLiteral("3")}});
        // A non-zero exit is a result, not a failure.
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.standardOutput, QStringLiteral("to stdout\n"));
        QCOMPARE(result.standardError, QStringLiteral("to stderr\n"));
        QCOMPARE(readText(m_record.filePath(QStringLiteral("argv"))), arguments.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // The run folder is private to its run.
        QCOMPARE(readText(m_record.filePath(QStringLiteral("folder-mode"))).trimmed(), QStringLiteral("700"));
    }

    void replacesInvalidUtf8()
    {
        // Only the program path is given: no input, environment or removals.
        const CommandResult result = test::runTask(CommandRunner::run(script("invalid-utf8.sh"), {}));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardOutput, invalidUtf8Output);
        QCOMPARE(result.standardError, QStringLiteral("bad \uFFFD\n"));
    }

    void givenInputBecomesTheWholeStandardInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("text") << QStringLiteral("first line\nzweite Zeile ✓");
        // A null string still yields an empty standard input file, distinct from passing no input
        // at all.
        QTest::newRow("empty") << QString();
    }

    void givenInputBecomesTheWholeStandardInput()
    {
        QFETCH(QString, input);
        runRecorder({QStringLiteral("--read-stdin")}, input);
        QCOMPARE(readText(m_record.filePath(QStringLiteral("stdin"))), input);
        // The child's standard input must be a file named stdin.txt inside a per-run folder under
        // the private base.
        const QString stdinPath = readText(m_record.filePath(QStringLiteral("stdin-path"))).trimmed();
        QVERIFY2(stdinPath.startsWith(PrivateTempDir::base() + QStringLiteral("/corvel-command-"))
                     && stdinPath.endsWith(QStringLiteral("/stdin.txt")),
                 qPrintable(stdinPath));
    }

    void absentInputIsInherited()
    {
        // Our own standard input, for the length of the run, is a file we can recognise.
        const QString ours = m_record.filePath(QStringLiteral("our-stdin"));
        {
            QFile file(ours);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Standard input is saved, replaced by a known empty file, and restored after the run, so
        // the child's recorded input path shows it received our descriptor.
        const int saved = ::dup(STDIN_FILENO);
        QVERIFY(saved >= 0);
        const int replacement = ::open(QFile::encodeName(ours).constData(), O_RDONLY);
        QVERIFY(replacement >= 0);
        QCOMPARE(::dup2(replacement, STDIN_FILENO), STDIN_FILENO);
        ::close(replacement);
        runRecorder({});
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        // Compared in canonical form so symbolic links in the temporary folder's path cannot make
        // equal paths differ.
        QCOMPARE(readText(m_record.filePath(QStringLiteral("stdin-path"))).trimmed(), QFileInfo(ours).canonicalFilePath());
    }

    void buildsTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("inheritedPath");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QSet<QString>>("removing");
        QTest::addColumn<QString>("expectedPath");

        // The fixed tool folders appended after any inherited PATH.
        const QString tools = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
        QTest::newRow("no PATH") << QByteArray() << Environment{} << QSet<QString>{} << tools;
        // /usr/bin appears both from the inherited PATH and from the tool list, and the duplicate
        // is kept.
        QTest::newRow("inherited PATH is kept in front, even twice")
            << QByteArray("/usr/bin") << Environment{} << QSet<QString>{}
            << QStringLiteral("/usr/bin:") + tools;
        QTest::newRow("given PATH replaces the extended one")
            << QByteArray("/usr/bin") << Environment{{QStringLiteral("PATH"), QStringLiteral("/only/here")}}
            << QSet<QString>{} << QStringLiteral("/only/here");
    }

    void buildsTheEnvironment()
    {
        QFETCH(QByteArray, inheritedPath);
        QFETCH(Environment, environment);
        QFETCH(QSet<QString>, removing);
        QFETCH(QString, expectedPath);

        // A null inherited path means PATH is unset for the run. cleanup restores it afterwards.
        if (inheritedPath.isNull())
            qunsetenv("PATH");
        else
            qputenv("PATH", inheritedPath);
        runRecorder({}, std::nullopt, environment, removing);
        QCOMPARE(readEnvironment(m_record.filePath(QStringLiteral("env"))).value(QStringLiteral("PATH")), expectedPath);
    }

    void removalWinsOverSetting()
    {
        // Both are set in our own environment so that inheritance and removal can be observed in
        // the child.
        qputenv("CORVEL_TEST_INHERITED", "inherited");
        qputenv("OPENAI_API_KEY", "secret");
        QHash<QString, QString> set{{QStringLiteral("CORVEL_TEST_BOTH"), QStringLiteral("set")},
                                    {QStringLiteral("CORVEL_TEST_SET"), QStringLiteral("value with = sign")}};
        // The API key variable set above is expected among these keys, since the child must not
        // see it.
        QSet<QString> removing = CommandRunner::codexCredentialEnvironmentKeys();
        removing << QStringLiteral("CORVEL_TEST_BOTH");
        runRecorder({}, std::nullopt, set, removing);
        // Removed straight after the run so later tests don't inherit these values.
        qunsetenv("CORVEL_TEST_INHERITED");
        qunsetenv("OPENAI_API_KEY");

        const auto env = readEnvironment(m_record.filePath(QStringLiteral("env")));
        QCOMPARE(env.value(QStringLiteral("CORVEL_TEST_INHERITED")), QStringLiteral("inherited"));
        QCOMPARE(env.value(QStringLiteral("CORVEL_TEST_SET")), QStringLiteral("value with = sign"));
        QVERIFY(!env.contains(QStringLiteral("CORVEL_TEST_BOTH")));
        QVERIFY(!env.contains(QStringLiteral("OPENAI_API_KEY")));
    }

    void cancelBeforeLaunchStartsNothing()
    {
        // Cancelled before run is called.
        CancellationSource source;
        source.cancel();
        // Removing the argv record first makes its absence afterwards proof that the script never
        // started.
        QFile::remove(m_record.filePath(QStringLiteral("argv")));
        QVERIFY_THROWS_EXCEPTION(
            CancellationError,
            test::runTask(CommandRunner::run(script("record.sh"), {}, QStringLiteral("input"),
                                             {{QStringLiteral("RECORD_DIR"), m_record.path()}}, {}, source.token())));
        QVERIFY(!QFile::exists(m_record.filePath(QStringLiteral("argv"))));
    }

    void cancelTerminatesTheChild_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("SIGTERM ends it") << QString() << int(SIGTERM) << QString();
        // A child that handles SIGTERM finishes on its own terms: nothing forces it.
        QTest::newRow("handled SIGTERM") << QStringLiteral("trap") << 7 << QStringLiteral("caught TERM\n");
    }

    void cancelTerminatesTheChild()
    {
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QString, output);

        // The file name carries the data tag so one row cannot see the pid file of another.
        const QString pidFile = m_record.filePath(QStringLiteral("pid-") + QString::fromLatin1(QTest::currentDataTag()));
        CancellationSource source;
        std::optional<CommandResult> result;
        std::exception_ptr error;
        // capture starts the task without waiting and fills result or error when it ends, so the
        // test can cancel while the child runs.
        auto task = test::detail::capture(
            CommandRunner::run(script("wait-for-term.sh"), {pidFile, mode}, std::nullopt, {}, {}, source.token()),
            &result, &error);
        // The pid file appears once the script is running, so the cancel below reaches a live
        // child.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 10000);
        const pid_t pid = readText(pidFile).trimmed().toInt();
        QVERIFY(pid > 0);

        // Cancelling here, once the child is running, yields a result rather than a
        // CancellationError. A child killed by SIGTERM reports the signal number as its exit code,
        // while the trapping child exits 7 by itself.
        source.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value() || error, 10000);
        if (error)
            std::rethrow_exception(error);
        QCOMPARE(result->exitCode, exitCode);
        QCOMPARE(result->standardOutput, output);
        // Reaped: the child is gone, not a zombie.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    void launchFailureIsReportedAndCleanedUp()
    {
        // Input is given, so the failure happens after a run folder is needed. cleanup's leftover
        // check then shows the failed launch removed it.
        QVERIFY_THROWS_EXCEPTION(CommandRunError,
                                 test::runTask(CommandRunner::run(m_record.filePath(QStringLiteral("no-such-program")), {},
                                                                  QStringLiteral("input"))));
        // A file that exists but may not be executed.
        const QString plain = m_record.filePath(QStringLiteral("plain.txt"));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY_THROWS_EXCEPTION(CommandRunError, test::runTask(CommandRunner::run(plain, {})));
    }

    void bareNameIsAPathNotAPathLookup()
    {
        // "sh" is in PATH but not in the working folder: it must not be found.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_record.path()));
        QVERIFY_THROWS_EXCEPTION(CommandRunError, test::runTask(CommandRunner::run(QStringLiteral("sh"), {})));
        // A script in the working folder named without a folder runs.
        QVERIFY(QDir::setCurrent(QStringLiteral(CORVEL_TEST_DATA_DIR "/scripts")));
        const CommandResult result = test::runTask(CommandRunner::run(QStringLiteral("invalid-utf8.sh"), {}));
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(result.standardOutput, invalidUtf8Output);
    }

    void resolvesInFolderOrderAndSkipsNonExecutables()
    {
        QTemporaryDir root;
        // The second folder is given with a trailing slash to show it still joins with the tool
        // name.
        const QStringList folders{root.filePath(QStringLiteral("first")), root.filePath(QStringLiteral("second/")),
                                  root.filePath(QStringLiteral("third"))};
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(folder));
        auto makeTool = [](const QString &path, bool executable) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            // Owner read only, or read and execute. Only the latter counts as a runnable tool.
            file.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
        };
        makeTool(root.filePath(QStringLiteral("first/tool")), false);
        makeTool(root.filePath(QStringLiteral("second/tool")), true);
        makeTool(root.filePath(QStringLiteral("third/tool")), true);
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("first/folder-tool"))));

        // first/tool exists but is not executable and is skipped. second/tool wins over the
        // equally executable third/tool because folders are searched in order.
        QCOMPARE(CommandRunner::resolve(QStringLiteral("tool"), folders), root.filePath(QStringLiteral("second/tool")));
        // A folder with the tool's name does not count as a tool.
        QCOMPARE(CommandRunner::resolve(QStringLiteral("folder-tool"), folders), std::nullopt);
        QCOMPARE(CommandRunner::resolve(QStringLiteral("missing"), folders), std::nullopt);
        // The fixed folders: /bin is never searched, PATH is never read.
        QCOMPARE(CommandRunner::resolveFolders(),
                 (QStringList{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}));
        // With PATH naming only the folder that holds an executable tool, resolving against the
        // default folders still finds nothing.
        qputenv("PATH", root.filePath(QStringLiteral("third")).toLocal8Bit());
        QCOMPARE(CommandRunner::resolve(QStringLiteral("tool")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
