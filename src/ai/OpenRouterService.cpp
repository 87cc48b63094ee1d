/*
 * Talks to the OpenRouter HTTP API for chat completions and the model catalogue. complete loads
 * the stored key. send builds the POST with makeRequest, runs it through fetch on the shared
 * QNetworkAccessManager, and hands the body to parseResponse. listModels uses the same fetch as a
 * GET and gives the body to parseModels, which filters and sorts it. The session is held by
 * reference, so it must outlive the service.
 */
#include "ai/OpenRouterService.h"

#include "ai/OpenRouterError.h"
#include "ai/OpenRouterKeyStore.h"
#include "ai/ResponseDecodingError.h"
#include "support/Error.h"
#include "support/Suspension.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

namespace corvel {

namespace {

// Both are transfer timeouts. They limit how long the traffic may stall, not how long the whole
// exchange may take: five minutes for a completion, twenty seconds for the catalogue.
constexpr int chatTimeoutMs = 300'000;
constexpr int catalogueTimeoutMs = 20'000;

QUrl withPath(QUrl base, const QString &path)
{
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    base.setPath(basePath + path);
    return base;
}

// Every catalogue failure carries the same prefix, so the message says which response could not be
// decoded.
ResponseDecodingError catalogueError(const QString &detail)
{
    return ResponseDecodingError(QStringLiteral("OpenRouter model list: %1").arg(detail));
}

// The order a file manager gives file names: case only breaks ties, digit runs compare by
// value. The C locale has no such collation, so it stands in with English.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode sorts "Model 9" before "Model 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

QUrl OpenRouterService::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://openrouter.ai"));
}

OpenRouterService::OpenRouterService(QNetworkAccessManager &session, QUrl baseUrl)
    : m_session(session)
    , m_baseUrl(std::move(baseUrl))
{
}

QUrl OpenRouterService::endpoint() const
{
    return withPath(m_baseUrl, QStringLiteral("/api/v1/chat/completions"));
}

QUrl OpenRouterService::modelsUrl() const
{
    return withPath(m_baseUrl, QStringLiteral("/api/v1/models"));
}

OpenRouterRequest OpenRouterService::makeRequest(const QString &model, const QString &key,
                                                 const QString &instructions, const QString &input,
                                                 const std::optional<QString> &schema) const
{
    // The model is checked and sent trimmed. The key is only checked trimmed and is sent as given.
    // Because the model is checked first, a call missing both reports missingModel.
    const QString trimmedModel = model.trimmed();
    if (trimmedModel.isEmpty())
        throw OpenRouterError::missingModel();
    if (key.trimmed().isEmpty())
        throw OpenRouterError::missingKey();

    // These provider preferences go out with every request. require_parameters is added to them
    // only when there is a schema.
    QJsonObject provider{{QStringLiteral("zdr"), true}, {QStringLiteral("data_collection"), QStringLiteral("deny")}};
    QJsonObject body{
        {QStringLiteral("model"), trimmedModel},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), input}}}},
        {QStringLiteral("stream"), false},
        {QStringLiteral("max_tokens"), schema ? 3000 : 1500},
    };
    if (schema) {
        QJsonParseError parseError;
        // A schema text that does not parse is reported as invalidResponse, even though no
        // response exists yet.
        const QJsonDocument parsed = QJsonDocument::fromJson(schema->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || parsed.isNull())
            throw OpenRouterError::invalidResponse();
        // The parsed value is embedded as JSON, not as a string, so the schema reaches the server
        // as a nested object or array.
        const QJsonValue schemaValue = parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array());
        body.insert(QStringLiteral("response_format"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                                {QStringLiteral("json_schema"),
                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("corvel_summary")},
                                             {QStringLiteral("strict"), true},
                                             {QStringLiteral("schema"), schemaValue}}}});
        provider.insert(QStringLiteral("require_parameters"), true);
    }
    body.insert(QStringLiteral("provider"), provider);

    QNetworkRequest request(endpoint());
    request.setTransferTimeout(chatTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The key goes out UTF-8 encoded as a bearer token.
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return {request, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

QString OpenRouterService::parseResponse(const QByteArray &body)
{
    // The answer is read from choices[0].message.content. Any step that is missing or of the wrong
    // type throws invalidResponse.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        throw OpenRouterError::invalidResponse();
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        throw OpenRouterError::invalidResponse();
    const QJsonValue choiceValue = choices.toArray().first();
    if (!choiceValue.isObject())
        throw OpenRouterError::invalidResponse();
    const QJsonObject choice = choiceValue.toObject();
    const QJsonValue message = choice.value(QStringLiteral("message"));
    if (!message.isObject())
        throw OpenRouterError::invalidResponse();
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    const QJsonValue finishReason = choice.value(QStringLiteral("finish_reason"));
    // A member of the wrong type is a body we cannot read; null counts as absent.
    if (!(content.isString() || content.isNull() || content.isUndefined())
        || !(finishReason.isString() || finishReason.isNull() || finishReason.isUndefined()))
        throw OpenRouterError::invalidResponse();

    // A finish_reason other than "stop", such as "length" when max_tokens ran out, means the text
    // was cut short. A missing or null reason is accepted.
    if (finishReason.isString() && finishReason.toString() != QLatin1String("stop"))
        throw OpenRouterError::incompleteResponse();
    // Null or absent content becomes an empty string here, so it fails the emptiness check. A
    // whitespace-only answer fails it too.
    const QString answer = content.toString().trimmed();
    if (answer.isEmpty())
        throw OpenRouterError::invalidResponse();
    return answer;
}

QCoro::Task<QString> OpenRouterService::complete(QString model, QString instructions, QString input,
                                                 std::optional<QString> schema, CancellationToken token) const
{
    // Cancellation is checked before the keyring is read. A missing key fails with missingKey
    // before any network traffic.
    token.throwIfCancelled();
    const std::optional<QString> key = co_await OpenRouterKeyStore::load();
    if (!key)
        throw OpenRouterError::missingKey();
    co_return co_await send(std::move(model), *key, std::move(instructions), std::move(input), std::move(schema), token);
}

QCoro::Task<QString> OpenRouterService::send(QString model, QString key, QString instructions, QString input,
                                             std::optional<QString> schema, CancellationToken token) const
{
    OpenRouterRequest request = makeRequest(model, key, instructions, input, schema);
    // The body from makeRequest is never a null array, so fetch POSTs it.
    const QByteArray body = co_await fetch(std::move(request.request), std::move(request.body), token);
    co_return parseResponse(body);
}

QCoro::Task<QList<ModelOption>> OpenRouterService::listModels(CancellationToken token) const
{
    QNetworkRequest request(modelsUrl());
    request.setTransferTimeout(catalogueTimeoutMs);
    // A null QByteArray is what makes fetch send a GET. An empty but non-null array would be
    // POSTed.
    const QByteArray body = co_await fetch(std::move(request), QByteArray(), token);
    co_return parseModels(body);
}

// GET without a body, POST with one. Maps the outcome to the route's errors; the body of
// a refused answer is never read.
QCoro::Task<QByteArray> OpenRouterService::fetch(QNetworkRequest request, QByteArray body, CancellationToken token) const
{
    token.throwIfCancelled();
    // The unique_ptr deletes the reply when the coroutine ends, whether it returns or throws.
    std::unique_ptr<QNetworkReply> reply(body.isNull() ? m_session.get(request) : m_session.post(request, body));
    auto suspension = std::make_shared<Suspension>(reply.get());
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [suspension] { suspension->resume(); });
    // The guard makes a cancel that arrives after the reply is gone do nothing.
    QPointer<QNetworkReply> guard(reply.get());
    // Aborting finishes the reply with OperationCanceledError, which resumes the wait below.
    auto registration = token.onCancel(reply.get(), [guard] {
        if (guard)
            guard->abort();
    });
    // A reply that had already finished would never emit finished again, so the wait is skipped.
    if (!reply->isFinished())
        co_await suspension->wait();
    // Dropping the registration here means a later cancel no longer reaches this reply.
    registration.reset();

    // Cancellation is checked first, so a cancelled request never surfaces as an HTTP or transport
    // error.
    if (token.isCancelled() || reply->error() == QNetworkReply::OperationCanceledError)
        throw CancellationError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status there was no HTTP answer. A transport failure becomes Error with Qt's
    // text. No failure and no status reads as invalidResponse.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw Error(reply->errorString());
        throw OpenRouterError::invalidResponse();
    }
    const int code = status.toInt();
    // The status is checked before the reply's error. So a 401, which Qt also flags as an error,
    // becomes requestFailed(401) rather than a transport message.
    if (code < 200 || code > 299)
        throw OpenRouterError::requestFailed(code);
    // A 2xx status with a transport error, such as a connection dropped mid-body, is still a
    // failure.
    if (reply->error() != QNetworkReply::NoError)
        throw Error(reply->errorString());
    co_return reply->readAll();
}

QList<ModelOption> OpenRouterService::parseModels(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw catalogueError(parseError.errorString());
    if (!document.isObject())
        throw catalogueError(QStringLiteral("the body is not an object"));
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        throw catalogueError(QStringLiteral("\"data\" is not an array"));

    // Every entry is decoded before any is filtered: one malformed entry spoils the list.
    struct Entry
    {
        QString id;
        QString name;
        bool text = false;
    };
    QList<Entry> entries;
    const QJsonArray array = data.toArray();
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QString where = QStringLiteral("entry %1").arg(index);
        // toObject on a non-object gives an empty object, so the type is checked on the raw value
        // right after.
        const QJsonObject entry = array.at(index).toObject();
        if (!array.at(index).isObject())
            throw catalogueError(where + QStringLiteral(" is not an object"));
        const QJsonValue id = entry.value(QStringLiteral("id"));
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const QJsonValue architecture = entry.value(QStringLiteral("architecture"));
        // An empty id passes this check but is dropped by the filter below.
        if (!id.isString() || !name.isString())
            throw catalogueError(where + QStringLiteral(" has no \"id\" or \"name\" text"));
        if (!architecture.isObject())
            throw catalogueError(where + QStringLiteral(" has no \"architecture\" object"));
        const QJsonValue modalities = architecture.toObject().value(QStringLiteral("output_modalities"));
        if (!modalities.isArray())
            throw catalogueError(where + QStringLiteral(" has no \"output_modalities\" array"));
        bool text = false;
        for (const QJsonValue &modality : modalities.toArray()) {
            if (!modality.isString())
                throw catalogueError(where + QStringLiteral(" has an output modality that is not text"));
            // One "text" modality is enough. For example, ["image","text"] keeps the model, while
            // ["image"] drops it.
            text = text || modality.toString() == QLatin1String("text");
        }
        entries.append({id.toString(), name.toString(), text});
    }

    QList<ModelOption> options;
    // When an id repeats, the first entry in catalogue order wins.
    QSet<QString> seen;
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.id.isEmpty() || !entry.text || seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        options.append({entry.id, entry.name});
    }
    const QCollator collator = nameCollator();
    // The stable sort keeps catalogue order among names the collator judges equal.
    std::stable_sort(options.begin(), options.end(), [&collator](const ModelOption &a, const ModelOption &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return options;
}

} // namespace corvel
