#pragma once

#include "support/Error.h"

namespace corvel {

// A failure of the loopback transport itself: the address was refused before sending, or
// the exchange with the local server broke down. A server's own answer, whatever its status,
// is never one of these.
class LocalAIHTTPError : public Error
{
public:
    enum class Code {
        unsupportedURL, // not http(s) to a loopback name: nothing was sent
        cannotConnect,
        timedOut,
        connectionLost,
        other,
    };

    LocalAIHTTPError(Code code, const QString &message)
        : Error(message)
        , m_code(code)
    {
    }

    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

} // namespace corvel
