/*
 * Runs the helper executable built in as CORVEL_MCP_HELPER as a child process and captures what it
 * wrote. runHelper feeds standard input, closes it, waits, and fills a HelperRun, whose methods
 * split the output and judge the run. helperEnvironment strips the two variables the helper reads,
 * so each test sets them itself; runWorker adds the archive root and the worker flag.
 */
#include "HelperRun.h"

#include <QProcess>

QList<QByteArray> HelperRun::lines() const
{
    // Empty output gives no lines rather than one empty piece.
    if (out.isEmpty())
        return {};
    QList<QByteArray> pieces = out.split('\n');
    // "a\nb\n" splits into "a", "b" and "", and that trailing empty piece is dropped.
    if (out.endsWith('\n'))
        pieces.removeLast();
    return pieces;
}

bool HelperRun::clean() const
{
    return !crashed && exitCode == 0 && err.isEmpty();
}

QByteArray HelperRun::diagnostics() const
{
    // Standard error is capped at 4000 bytes in the failure message.
    return "exit " + QByteArray::number(exitCode) + (crashed ? " (crashed)" : "") + ", stderr: " + err.left(4000);
}

QProcessEnvironment helperEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("CORVEL_LIBRARY"));
    environment.remove(QStringLiteral("OLVANE_MCP_APP_SOCKET"));
    return environment;
}

HelperRun runHelper(const QStringList &arguments, const QByteArray &input, const QProcessEnvironment &environment,
                    const QString &workingDirectory)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(CORVEL_MCP_HELPER), arguments);
    HelperRun run;
    // On a start or finish timeout, the default HelperRun comes back with exit code -1 and crashed
    // set, so clean() is false.
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    // Closing standard input gives the helper end of input, so it can finish after the last line.
    process.closeWriteChannel();
    if (!process.waitForFinished(90000)) {
        // The helper is killed and reaped, so no process outlives a timed-out test.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    return run;
}

HelperRun runWorker(const QString &libraryRoot, const QByteArray &input)
{
    QProcessEnvironment environment = helperEnvironment();
    environment.insert(QStringLiteral("CORVEL_LIBRARY"), libraryRoot);
    return runHelper({QStringLiteral("--app-worker")}, input, environment);
}
