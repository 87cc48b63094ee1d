/*
 * Turns each AI route's settings into a ProviderReadiness by probing that route. It lists LM
 * Studio or Ollama models, runs the Codex CLI's login status, or looks for a stored OpenRouter
 * key. check picks the checker for the route. Each checker stores any probe failure and converts
 * it with userText into a not-ready message. readyCodexExecutable and signInWithChatGPT both build
 * on checkCodex.
 */
#include "ai/ProviderReadinessService.h"

#include "ai/CodexAppServerLogin.h"
#include "ai/CommandRunner.h"
#include "ai/LMStudioService.h"
#include "ai/OpenRouterKeyStore.h"
#include "ai/SummaryServiceError.h"
#include "support/Error.h"

#include <exception>
#include <utility>

namespace corvel {

namespace {

ProviderReadiness notReady(QString message)
{
    // A not-ready result carries no model list and no resolved model.
    return {false, std::move(message), {}, std::nullopt};
}

// The exception is rethrown so its type can be inspected. Error gives its user message, any other
// std::exception its what() text read as UTF-8, and anything else a fixed sentence.
QString userText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error.userMessage();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace

QCoro::Task<ProviderReadiness> ProviderReadinessService::check(AnalysisRoute route, QString ollamaModel,
                                                                QString lmStudioEndpoint, QString lmStudioModel,
                                                                QString openRouterModel, CodexTool tool,
                                                                CancellationToken token, QUrl ollamaServer)
{
    // transcriptOnly leaves the switch and falls through to the final co_return. So does any route
    // value without its own case.
    switch (route) {
    case AnalysisRoute::lmStudio:
        co_return co_await checkLMStudio(std::move(lmStudioEndpoint), std::move(lmStudioModel), token);
    case AnalysisRoute::codex:
        co_return co_await checkCodex(std::move(tool), token);
    case AnalysisRoute::openRouter:
        co_return co_await checkOpenRouter(std::move(openRouterModel));
    case AnalysisRoute::ollama:
        co_return co_await checkOllama(std::move(ollamaModel), token, std::move(ollamaServer));
    case AnalysisRoute::transcriptOnly:
        break;
    }
    co_return transcriptOnly();
}

QCoro::Task<ProviderReadiness> ProviderReadinessService::checkLMStudio(QString endpoint, QString model,
                                                                      CancellationToken token)
{
    QStringList models;
    std::exception_ptr failure;
    try {
        // Any failure of the listing, cancellation included, is caught and becomes a not-ready
        // result with the error's text.
        models = co_await LMStudioService::listModels(std::move(endpoint), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return notReady(userText(failure));
    if (models.isEmpty())
        co_return notReady(QStringLiteral("Download or load a model in LM Studio"));
    const QString trimmed = model.trimmed();
    // A blank model means the first listed one. With models ["a","b"] and a blank model the result
    // is ready as "a". With "c" it is not ready, but the list is still returned for the picker.
    const QString chosen = trimmed.isEmpty() ? models.first() : trimmed;
    if (!models.contains(chosen))
        co_return ProviderReadiness{false, QStringLiteral("Choose a model visible to the LM Studio server"), models,
                                    std::nullopt};
    co_return ProviderReadiness{true, QStringLiteral("Ready · ") + chosen, models, chosen};
}

QCoro::Task<ProviderReadiness> ProviderReadinessService::checkOllama(QString model, CancellationToken token, QUrl server)
{
    const QString trimmed = model.trimmed();
    // The name is checked before the server is asked, so a cloud model is refused even when the
    // server is down.
    if (!trimmed.isEmpty() && !OllamaLocalService::isLocalModelName(trimmed))
        co_return notReady(QStringLiteral("Choose a downloaded local Ollama model"));

    QStringList models;
    std::exception_ptr failure;
    try {
        models = co_await OllamaLocalService::availableLocalModels(token, std::move(server));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return notReady(userText(failure));
    // The list is still fetched and returned with a blank model, so the user has models to choose
    // from.
    if (trimmed.isEmpty())
        co_return ProviderReadiness{false, QStringLiteral("Choose an Ollama model"), models, std::nullopt};
    if (!models.contains(trimmed))
        co_return ProviderReadiness{false, QStringLiteral("Download a local Ollama model: ollama pull ") + trimmed, models,
                                    std::nullopt};
    co_return ProviderReadiness{true, QStringLiteral("Ready · processing stays on this computer"), models, trimmed};
}

QCoro::Task<ProviderReadiness> ProviderReadinessService::checkCodex(CodexTool tool, CancellationToken token)
{
    const std::optional<QString> executable = tool.locate();
    if (!executable)
        co_return notReady(QStringLiteral("Codex CLI is not installed"));

    CommandResult result;
    std::exception_ptr failure;
    try {
        const QStringList arguments{QStringLiteral("login"), QStringLiteral("status")};
        result = co_await CommandRunner::run(*executable, arguments, std::nullopt,
                                             CodexTool::loginStatusEnvironment(),
                                             CommandRunner::codexCredentialEnvironmentKeys(), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return notReady(userText(failure));
    // A nonzero exit from "login status" is read as not signed in.
    if (result.exitCode != 0)
        co_return notReady(QStringLiteral("Sign in to Codex CLI with ChatGPT"));
    // Both output streams are searched without regard to case. An exit code of 0 with any other
    // sign-in method falls through to the last line.
    if ((result.standardOutput + result.standardError).contains(QLatin1String("logged in using ChatGPT"), Qt::CaseInsensitive))
        co_return ProviderReadiness{true, QStringLiteral("Ready · ChatGPT sign-in · text only"), {}, std::nullopt};
    co_return notReady(QStringLiteral("Use ChatGPT sign-in for GPT via Codex, not an API key"));
}

QCoro::Task<QString> ProviderReadinessService::readyCodexExecutable(CodexTool tool, CancellationToken token)
{
    // The check itself never throws, so a cancel shows only as a not-ready result until the token
    // is checked.
    const ProviderReadiness readiness = co_await checkCodex(tool, token);
    // A check cut short by the caller reads as not ready; the caller must see the cancel.
    token.throwIfCancelled();
    if (!readiness.isReady)
        throw SummaryServiceError::commandFailed(readiness.message);
    // The check returns no path, so the executable is located again.
    const std::optional<QString> executable = tool.locate();
    if (!executable)
        throw SummaryServiceError::commandUnavailable(CodexTool::displayName());
    co_return *executable;
}

QCoro::Task<ProviderReadiness> ProviderReadinessService::checkOpenRouter(QString model)
{
    // load never throws, and only whether a key is present matters here.
    const std::optional<QString> key = co_await OpenRouterKeyStore::load();
    if (!key)
        co_return notReady(QStringLiteral("Save your OpenRouter key"));
    if (model.trimmed().isEmpty())
        co_return notReady(QStringLiteral("Choose an OpenRouter model"));
    co_return ProviderReadiness{true, QStringLiteral("Configured · API access checked on first request"), {}, std::nullopt};
}

ProviderReadiness ProviderReadinessService::transcriptOnly()
{
    return {true, QStringLiteral("Ready · notes will be skipped"), {}, std::nullopt};
}

QCoro::Task<ProviderReadiness> ProviderReadinessService::signInWithChatGPT(
    bool useDeviceCode, std::function<void(const QUrl &)> onAuthorizationUrl,
    std::function<void(const QString &)> onDeviceCode, CodexTool tool, CancellationToken token, Clock &clock)
{
    const std::optional<QString> executable = tool.locate();
    if (!executable)
        co_return notReady(QStringLiteral("Codex CLI is not installed. Install it before signing in."));

    std::exception_ptr failure;
    try {
        co_await CodexAppServerLogin::start(*executable, useDeviceCode, signInTimeLimit, std::move(onAuthorizationUrl),
                                            std::move(onDeviceCode), token, clock);
    } catch (const CancellationError &) {
        co_return notReady(QStringLiteral("ChatGPT sign-in was canceled."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return co_await checkCodex(tool);

    // After a failed sign-in, the status is checked anyway. An earlier sign-in that is still valid
    // still counts as ready, with a note that the reconnect did not finish.
    const ProviderReadiness after = co_await checkCodex(tool);
    if (after.isReady)
        co_return ProviderReadiness{true, QStringLiteral("Ready · existing ChatGPT connection · reconnect did not finish"),
                                    {}, std::nullopt};
    co_return notReady(QStringLiteral("ChatGPT sign-in did not finish: ") + userText(failure));
}

} // namespace corvel
