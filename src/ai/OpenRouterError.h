#pragma once

#include "support/Error.h"

namespace corvel {

// The failures of the OpenRouter route, each with the text the user sees.
class OpenRouterError : public Error
{
public:
    enum class Kind { Keychain, RequestFailed, MissingKey, MissingModel, InvalidResponse, IncompleteResponse };

    // `keyringStatus` is the key store's own status code; it is kept for diagnosis, never shown.
    static OpenRouterError keychain(int keyringStatus);
    static OpenRouterError requestFailed(int httpStatus);
    static OpenRouterError missingKey();
    static OpenRouterError missingModel();
    static OpenRouterError invalidResponse();
    static OpenRouterError incompleteResponse();

    Kind kind() const noexcept { return m_kind; }
    // The key store status for Keychain, the HTTP status for RequestFailed, 0 otherwise.
    int code() const noexcept { return m_code; }

private:
    OpenRouterError(Kind kind, int code, QString message);

    Kind m_kind;
    int m_code;
};

} // namespace corvel
