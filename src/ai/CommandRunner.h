#pragma once

#include "ai/CommandResult.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvel {

// Runs one short-lived program to completion and hands back its exit status and both
// outputs. The child writes into files in a private folder of its own run
// ("corvel-command-<UUID>", 0700), which is removed however the run ends.
class CommandRunner
{
public:
    CommandRunner() = delete;

    // Starts `executable` (used as given, never looked up in PATH) with `arguments` and no
    // shell. `input`, when present (also when empty), is the child's whole standard input;
    // when absent the child inherits ours. The child's environment is ours with the tool
    // folders appended to PATH, then `environment` set over it, then `removingEnvironment`
    // removed. Cancelling `token` before the launch throws CancellationError and starts
    // nothing; afterwards it sends the child SIGTERM (never SIGKILL) and the run returns
    // what the ended child left. No time-out: the run lasts as long as the child.
    // Throws CommandRunError when the folder, the files or the launch fail. Call it from a
    // thread with a running event loop (the main thread): the child's exit arrives through it.
    static QCoro::Task<CommandResult> run(QString executable, QStringList arguments,
                                          std::optional<QString> input = std::nullopt,
                                          QHash<QString, QString> environment = {},
                                          QSet<QString> removingEnvironment = {},
                                          CancellationToken token = {});

    // The first of `<folder>/<name>` over `searchFolders` that is an executable file.
    // PATH is not consulted.
    static std::optional<QString> resolve(const QString &name, const QStringList &searchFolders = resolveFolders());

    // Folders appended to every child's PATH, in order.
    static QStringList pathFolders();
    // Folders searched by resolve(), in order (/bin is not one of them).
    static QStringList resolveFolders();

    // Credential variables removed from the environment of every Codex child.
    static const QSet<QString> &codexCredentialEnvironmentKeys();
};

} // namespace corvel
