#pragma once

#include "ai/CodexTool.h"
#include "ai/ProviderReadiness.h"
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

    static QCoro::Task<ProviderReadiness> checkCodex(CodexTool tool = CodexTool(), CancellationToken token = {});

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
