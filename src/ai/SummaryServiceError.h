#pragma once

#include "support/Error.h"

namespace corvel {

// The errors of note generation and of the AI features that share its messages. The
// message of each case is what the user sees, shown as it is.
class SummaryServiceError : public Error
{
public:
    enum class Case {
        commandUnavailable,
        commandFailed,
        validationFailed,
        invalidResponse,
    };

    // `toolName` is the name of the missing tool, e.g. "Codex CLI".
    static SummaryServiceError commandUnavailable(const QString &toolName);
    // `message` is the complete user-facing text.
    static SummaryServiceError commandFailed(const QString &message);
    static SummaryServiceError validationFailed(const QString &reason);
    static SummaryServiceError invalidResponse();

    Case errorCase() const noexcept { return m_case; }
    // The carried text: tool name, message or reason; empty for invalidResponse.
    const QString &detail() const noexcept { return m_detail; }

private:
    SummaryServiceError(Case errorCase, QString detail, QString message);

    Case m_case;
    QString m_detail;
};

} // namespace corvel
