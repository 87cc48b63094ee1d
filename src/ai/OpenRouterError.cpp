/*
 * Builds each OpenRouterError kind, with the message the user sees and a numeric code, through
 * static factories around a private constructor. keychain keeps the key store's status and
 * requestFailed keeps the HTTP status; every other kind stores 0.
 */
#include "ai/OpenRouterError.h"

#include <utility>

namespace corvel {

OpenRouterError::OpenRouterError(Kind kind, int code, QString message)
    : Error(std::move(message))
    , m_kind(kind)
    , m_code(code)
{
}

OpenRouterError OpenRouterError::keychain(int keyringStatus)
{
    // The status goes only into the code field; the message is the same whatever its value.
    return {Kind::Keychain, keyringStatus,
            QStringLiteral("The OpenRouter key could not be stored in this computer's keyring.")};
}

// Only 401, 402 and 429 get their own advice. Any other status, such as 500, falls to the default
// text with the number filled in: "OpenRouter request failed (HTTP 500)…".
OpenRouterError OpenRouterError::requestFailed(int httpStatus)
{
    QString message;
    switch (httpStatus) {
    case 401:
        message = QStringLiteral("OpenRouter rejected the key. Check or replace it in Settings.");
        break;
    case 402:
        message = QStringLiteral("OpenRouter credits are insufficient. Check your OpenRouter account.");
        break;
    case 429:
        message = QStringLiteral("OpenRouter rate limit reached. Try again later.");
        break;
    default:
        message = QStringLiteral("OpenRouter request failed (HTTP %1). Check the model and privacy-compatible providers.")
                      .arg(httpStatus);
    }
    return {Kind::RequestFailed, httpStatus, message};
}

OpenRouterError OpenRouterError::missingKey()
{
    return {Kind::MissingKey, 0, QStringLiteral("Save your OpenRouter key in Settings first.")};
}

OpenRouterError OpenRouterError::missingModel()
{
    return {Kind::MissingModel, 0, QStringLiteral("Choose an OpenRouter model in Settings first.")};
}

OpenRouterError OpenRouterError::invalidResponse()
{
    return {Kind::InvalidResponse, 0, QStringLiteral("OpenRouter returned an answer Olvane could not read.")};
}

OpenRouterError OpenRouterError::incompleteResponse()
{
    return {Kind::IncompleteResponse, 0,
            QStringLiteral("OpenRouter stopped before finishing the answer. Retry or choose another model.")};
}

} // namespace corvel
