/*
 * Confines runs of the Codex command-line tool to text generation. prepareCatalog first checks the
 * version the tool reports, then reads the tool's model cache. It passes that cache through
 * sanitizedCatalog, which overwrites each model entry's tool settings, and stores the result with
 * owner-only permissions through writeCatalog. arguments and execArguments then build command
 * lines that point the tool at the stored catalogue by path and pass "--disable" for each feature
 * in disabledFeatures. prepareCatalog must therefore have written the file into the same folder
 * before a run that uses those arguments.
 */
#include "ai/CodexTextOnlyPolicy.h"

#include "ai/CodexModelCatalog.h"
#include "ai/CommandRunner.h"
#include "ai/SummaryServiceError.h"
#include "ai/ResponseDecodingError.h"
#include "support/DurableFile.h"
#include "support/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace corvel {

namespace {

// Raised when the version run exits non-zero or prints anything other than the verified version
// string.
SummaryServiceError unverifiedVersion()
{
    return SummaryServiceError::commandFailed(
        QStringLiteral("This Codex CLI version has not been verified for text-only analysis. "
                       "Olvane currently supports Codex CLI 0.158.0."));
}

// One shared error for every structural problem in the model cache, including a requested model
// that the cache does not list.
SummaryServiceError unusableCatalog()
{
    return SummaryServiceError::commandFailed(
        QStringLiteral("GPT's text-only model configuration is unavailable. Refresh the GPT model list and try again."));
}

// Reads the whole cache file under the tool's home folder. A file that cannot be opened throws a
// plain Error, which prepareCatalog's first attempt catches so that it can refresh the cache.
QByteArray readModelCache()
{
    QFile file(CodexTool::modelCachePath());
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Codex's model cache could not be read: %1").arg(file.errorString()));
    return file.readAll();
}

// A blank model falls back to the default through effectiveModel, so the catalogue is checked for
// the model a run will actually request.
QByteArray buildCatalog(const QString &model)
{
    return CodexTextOnlyPolicy::sanitizedCatalog(readModelCache(), CodexTool::effectiveModel(model));
}

} // namespace

// Built once on first use and returned by reference; arguments emits one "--disable" pair per
// entry, in this order.
const QStringList &CodexTextOnlyPolicy::disabledFeatures()
{
    static const QStringList features{
        QStringLiteral("shell_tool"),     QStringLiteral("view_image"),
        QStringLiteral("image_generation"), QStringLiteral("apps"),
        QStringLiteral("plugins"),        QStringLiteral("remote_plugin"),
        QStringLiteral("skill_search"),   QStringLiteral("skill_mcp_dependency_install"),
        QStringLiteral("multi_agent"),    QStringLiteral("multi_agent_v2"),
        QStringLiteral("browser_use"),    QStringLiteral("browser_use_external"),
        QStringLiteral("computer_use"),   QStringLiteral("in_app_browser"),
        QStringLiteral("code_mode"),      QStringLiteral("code_mode_host"),
        QStringLiteral("workspace_dependencies"), QStringLiteral("memories"),
        QStringLiteral("hooks"),          QStringLiteral("goals"),
        QStringLiteral("sleep_tool"),     QStringLiteral("shell_snapshot"),
        QStringLiteral("tool_suggest"),
    };
    return features;
}

QByteArray CodexTextOnlyPolicy::sanitizedCatalog(const QByteArray &modelCache, const QString &model)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(modelCache, &parseError);
    // Bytes that are not JSON at all raise a decoding error, unlike the structural checks below,
    // which all raise unusableCatalog.
    if (parseError.error != QJsonParseError::NoError)
        throw ResponseDecodingError(parseError.errorString());
    if (!document.isObject())
        throw unusableCatalog();
    const QJsonValue modelsValue = document.object().value(QStringLiteral("models"));
    if (!modelsValue.isArray())
        throw unusableCatalog();
    const QJsonArray models = modelsValue.toArray();
    // Every entry must be an object before any slug is read, so the later toObject calls never
    // quietly turn a non-object into an empty object.
    for (const QJsonValue &entry : models)
        if (!entry.isObject())
            throw unusableCatalog();
    // An empty list leaves no model to run, so it counts as unusable.
    if (models.isEmpty())
        throw unusableCatalog();
    for (const QJsonValue &entry : models) {
        const QJsonValue slug = entry.toObject().value(QStringLiteral("slug"));
        // A slug that is missing, not a string or empty anywhere in the list fails the whole
        // cache, not just that entry.
        if (!slug.isString() || slug.toString().isEmpty())
            throw unusableCatalog();
    }
    // Only a non-blank name is checked against the slugs. For example, "gpt-x" against a cache
    // listing only "gpt-y" throws, while a blank name skips the membership check.
    const QString wanted = model.trimmed();
    if (!wanted.isEmpty()
        && std::none_of(models.begin(), models.end(), [&wanted](const QJsonValue &entry) {
               return entry.toObject().value(QStringLiteral("slug")).toString() == wanted;
           }))
        throw unusableCatalog();

    // Every entry keeps its other fields and has these keys overwritten whether or not it had
    // them: shell disabled, no patch tool, no experimental tools, direct tool mode, the node REPL
    // off, and no usage instructions for skills, plugins or apps.
    QJsonArray stripped;
    for (const QJsonValue &entry : models) {
        QJsonObject object = entry.toObject();
        object.insert(QStringLiteral("shell_type"), QStringLiteral("disabled"));
        object.insert(QStringLiteral("apply_patch_tool_type"), QJsonValue::Null);
        object.insert(QStringLiteral("experimental_supported_tools"), QJsonArray());
        object.insert(QStringLiteral("tool_mode"), QStringLiteral("direct"));
        object.insert(QStringLiteral("node_repl_disabled"), true);
        object.insert(QStringLiteral("include_skills_usage_instructions"), false);
        object.insert(QStringLiteral("include_plugin_usage_instructions"), false);
        object.insert(QStringLiteral("include_apps_usage_instructions"), false);
        stripped.append(object);
    }
    // QJsonObject keeps its keys sorted, so the compact form has sorted keys throughout.
    return QJsonDocument(QJsonObject{{QStringLiteral("models"), stripped}}).toJson(QJsonDocument::Compact);
}

// The file is replaced atomically first and only then narrowed to owner read and write. A failed
// permission change throws but leaves the new file in place.
void CodexTextOnlyPolicy::writeCatalog(const QString &path, const QByteArray &bytes)
{
    DurableFile::replaceAtomically(path, bytes);
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Error(QStringLiteral("Could not restrict the permissions of %1.").arg(path));
}

QStringList CodexTextOnlyPolicy::execArguments(const QString &directory, const QString &model,
                                               const QStringList &runFlags)
{
    // The fixed head reads the prompt from standard input ("-"), runs in the given folder with a
    // read-only sandbox and an ephemeral session, and ignores the user's config and rules.
    QStringList result{
        QStringLiteral("exec"),
        QStringLiteral("-"),
        QStringLiteral("--cd"), directory,
        QStringLiteral("--skip-git-repo-check"),
        QStringLiteral("--sandbox"), QStringLiteral("read-only"),
        QStringLiteral("--ephemeral"),
        QStringLiteral("--ignore-user-config"),
        QStringLiteral("--ignore-rules"),
    };
    // The caller's flags come before colour is switched off and before the text-only flags, and
    // the model comes last, passed through effectiveModel so a blank model becomes the default.
    result << runFlags << QStringLiteral("--color") << QStringLiteral("never");
    result << arguments(directory);
    result << QStringLiteral("--model") << CodexTool::effectiveModel(model);
    return result;
}

QStringList CodexTextOnlyPolicy::arguments(const QString &directory)
{
    // The catalogue path is sent as a JSON string literal, so quotes or backslashes in the folder
    // name cannot break the "-c" override.
    const QString catalogPath = QDir(directory).filePath(catalogFileName());
    QStringList result{
        QStringLiteral("--strict-config"),
        QStringLiteral("-c"), QStringLiteral("mcp_servers={}"),
        QStringLiteral("-c"), QStringLiteral("web_search=\"disabled\""),
        QStringLiteral("-c"), QStringLiteral("tools.experimental_request_user_input.enabled=false"),
        QStringLiteral("-c"), QStringLiteral("tools.update_plan.enabled=false"),
        QStringLiteral("-c"), QStringLiteral("model_catalog_json=") + CodexTool::jsonStringLiteral(catalogPath),
    };
    for (const QString &feature : disabledFeatures())
        result << QStringLiteral("--disable") << feature;
    return result;
}

QCoro::Task<> CodexTextOnlyPolicy::prepareCatalog(QString folder, QString model, QString executable, CodexTool tool,
                                                  CancellationToken token, Clock &clock)
{
    const QStringList versionArguments{QStringLiteral("--version")};
    // The version run gets no input and no added variables, but the credential variables are
    // removed as for every Codex run.
    const CommandResult version = co_await CommandRunner::run(executable, versionArguments, std::nullopt, {},
                                                              CommandRunner::codexCredentialEnvironmentKeys(), token);
    // A version run ended by our own termination request exits non-zero; that is the user's
    // stop, not a tool we refuse.
    token.throwIfCancelled();
    // Output is trimmed before the comparison, so a trailing newline is accepted; any other
    // difference, or a non-zero exit, refuses the tool.
    if (version.exitCode != 0 || version.standardOutput.trimmed() != CodexTool::verifiedVersion())
        throw unverifiedVersion();

    const QString catalogPath = QDir(folder).filePath(catalogFileName());
    QByteArray catalog;
    bool built = false;
    // The first attempt uses whatever cache is already on disk.
    try {
        catalog = buildCatalog(model);
        built = true;
    } catch (const Error &) {
        // A missing or stale cache is refreshed by one listing below.
    }
    // One model listing lets the tool rewrite its cache, and the catalogue is built again. A
    // second failure propagates to the caller, and nothing is written.
    if (!built) {
        const QList<CodexModelOption> refreshed = co_await CodexModelCatalog::list(tool, token, clock);
        Q_UNUSED(refreshed) // only the cache the listing leaves behind matters
        catalog = buildCatalog(model);
    }
    // The file name is fixed, so preparing the same folder again overwrites the earlier catalogue.
    writeCatalog(catalogPath, catalog);
}

} // namespace corvel
