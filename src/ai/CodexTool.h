#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvel {

// Where the Codex command-line tool is found and what every run of it shares: the verified
// version, the default model, its home folder and the environment of each kind of run.
// The search folders are a constructor parameter so tests can put a fake tool first.
class CodexTool
{
public:
    explicit CodexTool(QStringList searchFolders = defaultSearchFolders());

    static QStringList defaultSearchFolders();

    const QStringList &searchFolders() const noexcept { return m_searchFolders; }

    // The first executable "codex" in the search folders; PATH is not consulted.
    std::optional<QString> locate() const;

    // The name the user reads in "… is not installed or not available …".
    static QString displayName() { return QStringLiteral("Codex CLI"); }
    static QString verifiedVersion() { return QStringLiteral("codex-cli 0.158.0"); }
    static QString defaultModel() { return QStringLiteral("gpt-6-luna"); }
    // `model` trimmed, or the default model when nothing is left.
    static QString effectiveModel(const QString &model);

    // $CODEX_HOME when set, otherwise ~/.codex.
    static QString homeFolder();
    static QString modelCachePath();

    // Additions to the environment of `codex exec` and of `codex login status`; the
    // version run adds nothing. Every run removes the credential variables as well.
    static QHash<QString, QString> execEnvironment();
    static QHash<QString, QString> loginStatusEnvironment();
    // The app-server sessions take our own environment without the credential variables,
    // with NO_COLOR set and PATH left as it is.
    static QProcessEnvironment appServerEnvironment();

    // `path` as a JSON string literal (slashes left alone), the form a "-c key=value"
    // override expects for a path.
    static QString jsonStringLiteral(const QString &text);

private:
    QStringList m_searchFolders;
};

} // namespace corvel
