#pragma once

#include "ai/CodexTool.h"
#include "ai/OllamaLocalService.h"
#include "ai/ProviderReadiness.h"
#include "archive/AnalysisRoute.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace corvel {

// Answers, for one AI route, whether it can be used right now and with which model. No
// check throws: every failure becomes a not-ready result whose message explains it.
class ProviderReadinessService
{
public:
    ProviderReadinessService() = delete;

    static constexpr std::chrono::seconds signInTimeLimit{300};

    // The check of `route` with the values the caller took from the settings. `tool` and
    // `ollamaServer` say where the Codex CLI and the Ollama server are (tests point them at fakes).
    static QCoro::Task<ProviderReadiness> check(AnalysisRoute route, QString ollamaModel, QString lmStudioEndpoint,
                                                QString lmStudioModel, QString openRouterModel,
                                                CodexTool tool = CodexTool(), CancellationToken token = {},
                                                QUrl ollamaServer = OllamaLocalService::serverURL());

    // A blank model means the first listed one.
    static QCoro::Task<ProviderReadiness> checkLMStudio(QString endpoint, QString model, CancellationToken token = {});

    // There is no default model for Ollama; a cloud model is refused without asking the server.
    static QCoro::Task<ProviderReadiness> checkOllama(QString model, CancellationToken token = {},
                                                      QUrl server = OllamaLocalService::serverURL());

    static QCoro::Task<ProviderReadiness> checkCodex(CodexTool tool = CodexTool(), CancellationToken token = {});

    // What every Codex run that answers or writes a report does first: the Codex check, then
    // the executable's path. Throws the check's message when Codex is not ready, and the
    // cancellation error when the check was cut short by the caller.
    static QCoro::Task<QString> readyCodexExecutable(CodexTool tool, CancellationToken token);

    // Only whether a key is stored is used; the key is never sent or tested here.
    static QCoro::Task<ProviderReadiness> checkOpenRouter(QString model);

    static ProviderReadiness transcriptOnly();

    // Runs the ChatGPT sign-in of the Codex CLI and reports the readiness that follows.
    static QCoro::Task<ProviderReadiness> signInWithChatGPT(bool useDeviceCode,
                                                            std::function<void(const QUrl &)> onAuthorizationUrl,
                                                            std::function<void(const QString &)> onDeviceCode,
                                                            CodexTool tool = CodexTool(), CancellationToken token = {},
                                                            Clock &clock = Clock::system());
};

} // namespace corvel
