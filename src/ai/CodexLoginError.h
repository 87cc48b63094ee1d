#pragma once

#include "support/Error.h"

namespace corvel {

// The failures of the ChatGPT sign-in of the Codex CLI, with the text the user sees.
class CodexLoginError : public Error
{
public:
    enum class Kind { Server, Disconnected, TimedOut, InvalidResponse, InvalidAuthorizationUrl };

    static CodexLoginError server(const QString &message);
    static CodexLoginError disconnected();
    static CodexLoginError timedOut();
    static CodexLoginError invalidResponse();
    static CodexLoginError invalidAuthorizationUrl();

    Kind kind() const noexcept { return m_kind; }

private:
    CodexLoginError(Kind kind, QString message);

    Kind m_kind;
};

} // namespace corvel
