#pragma once

#include "support/Error.h"

namespace corvel {

// The errors of the LM Studio client, each with the text the user sees. Report generation
// passes them on unchanged and the readiness check shows them as its status line.
class LMStudioServiceError : public Error
{
public:
    enum class Case {
        requestFailed,
        invalidEndpoint,
        missingModel,
        serverUnavailable,
        invalidResponse,
        responseTruncated,
    };

    // `message` is shown as it is.
    static LMStudioServiceError requestFailed(const QString &message);
    static LMStudioServiceError invalidEndpoint();
    static LMStudioServiceError missingModel();
    static LMStudioServiceError serverUnavailable();
    static LMStudioServiceError invalidResponse();
    static LMStudioServiceError responseTruncated();

    Case errorCase() const noexcept { return m_case; }

private:
    LMStudioServiceError(Case errorCase, QString message);

    Case m_case;
};

} // namespace corvel
