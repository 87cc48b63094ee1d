/*
 * Builds each login error kind with its fixed user-facing text; only server() takes its text from
 * the caller.
 */
#include "ai/CodexLoginError.h"

#include <utility>

namespace corvel {

CodexLoginError::CodexLoginError(Kind kind, QString message)
    : Error(std::move(message))
    , m_kind(kind)
{
}

CodexLoginError CodexLoginError::server(const QString &message)
{
    // The caller's text becomes the message unchanged.
    return {Kind::Server, message};
}

CodexLoginError CodexLoginError::disconnected()
{
    return {Kind::Disconnected,
            QStringLiteral("Codex closed the sign-in connection. Try again or use codex login in Terminal.")};
}

CodexLoginError CodexLoginError::timedOut()
{
    return {Kind::TimedOut,
            QStringLiteral("ChatGPT sign-in timed out. Try a fresh browser sign-in or use a one-time code.")};
}

CodexLoginError CodexLoginError::invalidResponse()
{
    return {Kind::InvalidResponse, QStringLiteral("Codex returned an unreadable sign-in response.")};
}

CodexLoginError CodexLoginError::invalidAuthorizationUrl()
{
    return {Kind::InvalidAuthorizationUrl, QStringLiteral("Codex did not return an official ChatGPT sign-in URL.")};
}

} // namespace corvel
