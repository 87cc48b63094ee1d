#pragma once

#include "ai/CodexTool.h"
#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace corvel {

// One model the signed-in Codex user can choose.
struct CodexModelOption
{
    QString id;
    QString name;

    friend bool operator==(const CodexModelOption &, const CodexModelOption &) = default;
};

// The models Codex offers, listed page by page through one short `codex app-server` session.
// A successful listing also leaves the tool's model cache current, which the text-only
// policy relies on.
class CodexModelCatalog
{
public:
    CodexModelCatalog() = delete;

    static constexpr std::chrono::seconds timeLimit{10};
    static constexpr qint64 modelCacheSizeLimit = 16'000'000;
    static constexpr qsizetype outputLimit = 1'048'576;
    static constexpr int pageSize = 100;
    static constexpr int pageLimit = 32;

    // Throws SummaryServiceError, CancellationError, or the runner's and JSON errors.
    static QCoro::Task<QList<CodexModelOption>> list(CodexTool tool = CodexTool(), CancellationToken token = {},
                                                     Clock &clock = Clock::system());

    // The models of one page response, or nothing when it holds no page.
    static std::optional<QList<CodexModelOption>> parse(const QJsonObject &response);

    // The cursor of the next page, or nothing. Throws SummaryServiceError::invalidResponse.
    static std::optional<QString> nextCursor(const QJsonObject &response);
};

} // namespace corvel
