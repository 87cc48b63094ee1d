#pragma once

#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace corvel {

// Signs the Codex CLI in with the user's ChatGPT account through one `codex app-server`
// session, in the browser or with a one-time code. The tool keeps the login; nothing is
// stored here.
class CodexAppServerLogin
{
public:
    CodexAppServerLogin() = delete;

    // The only hosts a sign-in address may point at (https only).
    static const QStringList &officialHosts();

    // Returns when the tool reports a successful login. The callbacks run on the calling
    // thread, the code before the address, and the sign-in waits for each. `timeout` runs
    // from the launch of the child on `clock`. Throws CodexLoginError, CancellationError,
    // or the runner's and JSON errors. The child never outlives the call.
    static QCoro::Task<> start(QString executable, bool useDeviceCode, std::chrono::milliseconds timeout,
                               std::function<void(const QUrl &)> onAuthorizationUrl,
                               std::function<void(const QString &)> onDeviceCode, CancellationToken token = {},
                               Clock &clock = Clock::system());

    // The accepted sign-in address of a login-start response, or nothing.
    static std::optional<QUrl> authorizationUrl(const QJsonObject &response);
};

} // namespace corvel
