/*
 * Lists models through a short app-server session: an initialize exchange, then model/list
 * requests that follow cursors until none is left. When the tool's model cache can be read and
 * sanitized, a text-only copy is written to a private folder and passed with -c. Listing matches
 * responses by id in a line buffer filled from the process. list() holds any failure until
 * finish() has ended the child and the folder has been removed, then rethrows it.
 */
#include "ai/CodexModelCatalog.h"

#include "ai/CodexAppServerProcess.h"
#include "ai/CodexTextOnlyPolicy.h"
#include "ai/SummaryServiceError.h"
#include "platform/PrivateTempDir.h"
#include "support/Error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <exception>
#include <utility>

namespace corvel {

namespace {

QJsonObject clientInfoParams()
{
    return {{QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("olvane")},
                                                       {QStringLiteral("title"), QStringLiteral("Olvane")},
                                                       {QStringLiteral("version"), QStringLiteral("0.1.0")}}}};
}

// The text-only copy of the tool's cache, or nothing when the cache cannot be used as it is.
std::optional<QByteArray> usableCatalog()
{
    QFile cache(CodexTool::modelCachePath());
    // An unreadable or oversized cache means no override, not a failure.
    if (!cache.open(QIODevice::ReadOnly) || cache.size() > CodexModelCatalog::modelCacheSizeLimit)
        return std::nullopt;
    // Reads one byte past the limit so a file that grew after size() was checked is caught:
    // reading 16,000,001 bytes means too large.
    const QByteArray bytes = cache.read(CodexModelCatalog::modelCacheSizeLimit + 1);
    if (bytes.size() > CodexModelCatalog::modelCacheSizeLimit)
        return std::nullopt;
    try {
        // Any sanitizing error drops the override instead of failing the listing.
        return CodexTextOnlyPolicy::sanitizedCatalog(bytes, QString());
    } catch (const Error &) {
        return std::nullopt;
    }
}

SummaryServiceError failed(const char *message)
{
    return SummaryServiceError::commandFailed(QString::fromUtf8(message));
}

class Listing
{
public:
    explicit Listing(CodexAppServerProcess &server)
        : m_server(server)
    {
    }

    QCoro::Task<QList<CodexModelOption>> run()
    {
        m_server.send({{QStringLiteral("id"), 0}, {QStringLiteral("method"), QStringLiteral("initialize")},
                       {QStringLiteral("params"), clientInfoParams()}});
        // Id 0 is the handshake; page ids start at 1, so each response matches its own request.
        const QJsonObject initialized = co_await response(0);
        if (initialized.contains(QStringLiteral("error")))
            throw failed("Codex could not initialize its model catalog.");
        // This notification carries no id, so no response is awaited.
        m_server.send({{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject()}});

        QList<CodexModelOption> options;
        QSet<QString> seenModels;
        QSet<QString> seenCursors;
        std::optional<QString> cursor;
        for (int id = 1;; ++id) {
            QJsonObject params{{QStringLiteral("limit"), CodexModelCatalog::pageSize},
                               {QStringLiteral("includeHidden"), false}};
            if (cursor)
                params.insert(QStringLiteral("cursor"), *cursor);
            m_server.send({{QStringLiteral("id"), id}, {QStringLiteral("method"), QStringLiteral("model/list")},
                           {QStringLiteral("params"), params}});
            const QJsonObject page = co_await response(id);
            const auto models = CodexModelCatalog::parse(page);
            if (!models)
                throw failed("Codex did not return a model catalog.");
            for (const CodexModelOption &option : *models) {
                // A model that appears on several pages keeps its first entry and position.
                if (seenModels.contains(option.id))
                    continue;
                seenModels.insert(option.id);
                options.append(option);
            }
            cursor = CodexModelCatalog::nextCursor(page);
            if (!cursor)
                co_return options;
            // A cursor seen before would loop forever, so the listing fails instead.
            if (seenCursors.contains(*cursor))
                throw failed("Codex returned a repeating model page.");
            seenCursors.insert(*cursor);
            // A 32nd page that still carries a cursor fails, so at most 32 pages are read.
            if (id == CodexModelCatalog::pageLimit)
                throw failed("Codex returned too many model pages.");
        }
    }

private:
    // Skips notifications and other ids; the unread rest stays for the next wait.
    QCoro::Task<QJsonObject> response(int id)
    {
        for (;;) {
            // Messages before the wanted one are consumed and dropped, including responses to
            // other ids; lines that are not objects are skipped.
            while (const std::optional<QJsonDocument> document = CodexAppServerProcess::takeMessage(m_buffer)) {
                if (!document->isObject())
                    continue;
                const QJsonValue lineId = document->object().value(QStringLiteral("id"));
                // JSON numbers arrive as doubles, so id 3 comes back as 3.0 and compares equal.
                if (lineId.isDouble() && lineId.toDouble() == id)
                    co_return document->object();
            }
            const QByteArray chunk = co_await m_server.readChunk();
            // An empty chunk means the child's output has ended; a cancelled session reports a
            // cancellation instead of an unavailable list.
            if (chunk.isEmpty()) {
                if (m_server.wasCancelled())
                    throw CancellationError();
                throw failed("Codex model list is unavailable.");
            }
            m_buffer.append(chunk);
            // Only unread bytes are counted, since complete lines have already been taken off; a
            // pending partial line that reaches 1,048,576 bytes fails.
            if (m_buffer.size() >= CodexModelCatalog::outputLimit)
                throw failed("Codex model list is too large.");
        }
    }

    CodexAppServerProcess &m_server;
    QByteArray m_buffer;
};

} // namespace

QCoro::Task<QList<CodexModelOption>> CodexModelCatalog::list(CodexTool tool, CancellationToken token, Clock &clock)
{
    const std::optional<QString> executable = tool.locate();
    if (!executable)
        throw SummaryServiceError::commandUnavailable(CodexTool::displayName());

    QStringList arguments{QStringLiteral("app-server"), QStringLiteral("--stdio")};
    CodexAppServerProcess server(*executable, arguments);
    // Armed before start, so the 10-second limit also covers the launch.
    server.armTimeout(clock, timeLimit);

    PrivateTempDir catalogFolder;
    std::exception_ptr failure;
    QList<CodexModelOption> options;
    try {
        if (const std::optional<QByteArray> catalog = usableCatalog()) {
            catalogFolder = PrivateTempDir::create(QStringLiteral("olvane-model-catalog-"));
            const QString path = catalogFolder.filePath(QStringLiteral("models.json"));
            CodexTextOnlyPolicy::writeCatalog(path, *catalog);
            // The path is passed as a JSON string literal inside the -c value.
            arguments << QStringLiteral("-c") << QStringLiteral("model_catalog_json=") + CodexTool::jsonStringLiteral(path);
        }
        // The arguments are set after the optional override is added and before start(), the only
        // time they may change.
        server.setArguments(arguments);
        co_await server.start(token);
        Listing listing(server);
        options = co_await listing.run();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await server.finish();
    catalogFolder.remove();
    if (failure)
        std::rethrow_exception(failure);
    co_return options;
}

std::optional<QList<CodexModelOption>> CodexModelCatalog::parse(const QJsonObject &response)
{
    const QJsonValue result = response.value(QStringLiteral("result"));
    // A page that is not a result object holding a data array of objects is rejected whole, so one
    // bad entry voids the page.
    if (!result.isObject())
        return std::nullopt;
    const QJsonValue data = result.toObject().value(QStringLiteral("data"));
    if (!data.isArray())
        return std::nullopt;
    const QJsonArray entries = data.toArray();
    for (const QJsonValue &entry : entries)
        if (!entry.isObject())
            return std::nullopt;

    QList<CodexModelOption> options;
    for (const QJsonValue &entryValue : entries) {
        const QJsonObject entry = entryValue.toObject();
        // Only an explicit true hides an entry; a missing or non-boolean field keeps it.
        if (entry.value(QStringLiteral("hidden")) == QJsonValue(true))
            continue;
        const QJsonValue model = entry.value(QStringLiteral("model"));
        const QJsonValue id = entry.value(QStringLiteral("id"));
        QString identifier;
        // model takes precedence over id. For example, {model:"a", id:"b"} is listed as a, and is
        // named a when displayName is absent.
        if (model.isString())
            identifier = model.toString();
        else if (id.isString())
            identifier = id.toString();
        else
            continue;
        if (identifier.isEmpty())
            continue;
        const QJsonValue displayName = entry.value(QStringLiteral("displayName"));
        options.append({identifier, displayName.isString() ? displayName.toString() : identifier});
    }
    return options;
}

std::optional<QString> CodexModelCatalog::nextCursor(const QJsonObject &response)
{
    const QJsonValue result = response.value(QStringLiteral("result"));
    if (!result.isObject())
        throw SummaryServiceError::invalidResponse();
    const QJsonObject object = result.toObject();
    // A missing or null nextCursor ends the listing; any other non-string value, or an empty
    // string, is malformed.
    if (!object.contains(QStringLiteral("nextCursor")) || object.value(QStringLiteral("nextCursor")).isNull())
        return std::nullopt;
    const QJsonValue cursor = object.value(QStringLiteral("nextCursor"));
    if (!cursor.isString() || cursor.toString().isEmpty())
        throw SummaryServiceError::invalidResponse();
    return cursor.toString();
}

} // namespace corvel
