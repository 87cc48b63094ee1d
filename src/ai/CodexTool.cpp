/*
 * Answers where the Codex tool lives and how each kind of run of it is set up. It covers lookup in
 * the instance's search folders, defaulting of the model name, the home folder and its model cache
 * path, the environment additions for each kind of run, and JSON quoting of a path for
 * command-line overrides. Only locate uses instance state; every other member is static.
 */
#include "ai/CodexTool.h"

#include "ai/CommandRunner.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace corvel {

CodexTool::CodexTool(QStringList searchFolders)
    : m_searchFolders(std::move(searchFolders))
{
}

QStringList CodexTool::defaultSearchFolders()
{
    return CommandRunner::resolveFolders();
}

std::optional<QString> CodexTool::locate() const
{
    return CommandRunner::resolve(QStringLiteral("codex"), m_searchFolders);
}

QString CodexTool::effectiveModel(const QString &model)
{
    // Surrounding whitespace is dropped first, so "  " and "" both give the default model.
    const QString trimmed = model.trimmed();
    return trimmed.isEmpty() ? defaultModel() : trimmed;
}

QString CodexTool::homeFolder()
{
    // A CODEX_HOME that is set but empty is returned as it is, not replaced by ~/.codex.
    if (qEnvironmentVariableIsSet("CODEX_HOME"))
        return qEnvironmentVariable("CODEX_HOME");
    return QDir::homePath() + QStringLiteral("/.codex");
}

QString CodexTool::modelCachePath()
{
    return homeFolder() + QStringLiteral("/models_cache.json");
}

QHash<QString, QString> CodexTool::execEnvironment()
{
    return {{QStringLiteral("CODEX_CI"), QStringLiteral("1")},
            {QStringLiteral("NO_COLOR"), QStringLiteral("1")},
            {QStringLiteral("TERM"), QStringLiteral("dumb")}};
}

QHash<QString, QString> CodexTool::loginStatusEnvironment()
{
    return {{QStringLiteral("NO_COLOR"), QStringLiteral("1")}, {QStringLiteral("TERM"), QStringLiteral("dumb")}};
}

QProcessEnvironment CodexTool::appServerEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : CommandRunner::codexCredentialEnvironmentKeys())
        environment.remove(name);
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return environment;
}

QString CodexTool::jsonStringLiteral(const QString &text)
{
    // QJsonDocument escapes quotes, backslashes and control characters and leaves "/" alone.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace corvel
