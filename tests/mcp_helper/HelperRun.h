#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One finished run of the CorvelMCP executable.
struct HelperRun
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool crashed = true;

    // Standard output split at line feeds; a missing final line feed shows as an extra piece.
    QList<QByteArray> lines() const;

    // The helper ended with status 0 and wrote nothing to standard error.
    bool clean() const;
    QByteArray diagnostics() const;
};

// The environment the helper starts with: ours, minus the variables it reads.
QProcessEnvironment helperEnvironment();

// Runs the helper with `input` on standard input, which is then closed.
HelperRun runHelper(const QStringList &arguments, const QByteArray &input, const QProcessEnvironment &environment,
                    const QString &workingDirectory = QString());

// Runs the helper in worker mode over the archive at `libraryRoot`.
HelperRun runWorker(const QString &libraryRoot, const QByteArray &input);

#define VERIFY_CLEAN(run) QVERIFY2((run).clean(), (run).diagnostics().constData())
