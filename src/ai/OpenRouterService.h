#pragma once

#include "support/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace corvel {

// One entry of the OpenRouter model list shown by the pickers.
struct ModelOption
{
    QString id;
    QString name;

    friend bool operator==(const ModelOption &, const ModelOption &) = default;
};

// A chat-completions request ready to POST: the request with its headers and the body.
struct OpenRouterRequest
{
    QNetworkRequest request;
    QByteArray body;
};

// The OpenRouter web API: chat completions and the model catalogue. Keeps no state of its
// own beyond the session and the base address (the real service in the product, a local
// server in tests).
class OpenRouterService
{
public:
    static QUrl defaultBaseUrl();

    explicit OpenRouterService(QNetworkAccessManager &session, QUrl baseUrl = defaultBaseUrl());

    QUrl endpoint() const;
    QUrl modelsUrl() const;

    // Builds the request without touching the network. Throws OpenRouterError: missingModel
    // (checked first), missingKey, or invalidResponse for a schema that is not JSON.
    OpenRouterRequest makeRequest(const QString &model, const QString &key, const QString &instructions,
                                  const QString &input, const std::optional<QString> &schema) const;

    // The answer text of a chat-completions body, trimmed. Throws OpenRouterError.
    static QString parseResponse(const QByteArray &body);

    // The send convention of every chat caller: the stored key, the request, the status check
    // and the answer. Throws OpenRouterError, CancellationError or the transport's Error.
    QCoro::Task<QString> complete(QString model, QString instructions, QString input,
                                  std::optional<QString> schema, CancellationToken token = {}) const;

    // The same with a key the caller already holds.
    QCoro::Task<QString> send(QString model, QString key, QString instructions, QString input,
                              std::optional<QString> schema, CancellationToken token = {}) const;

    // The text models of the catalogue, fetched without the key, sorted by name.
    QCoro::Task<QList<ModelOption>> listModels(CancellationToken token = {}) const;

    // Decodes, filters and sorts a catalogue body. A body that does not have the catalogue's
    // shape throws ResponseDecodingError (not an OpenRouterError).
    static QList<ModelOption> parseModels(const QByteArray &body);

private:
    QCoro::Task<QByteArray> fetch(QNetworkRequest request, QByteArray body, CancellationToken token) const;

    QNetworkAccessManager &m_session;
    QUrl m_baseUrl;
};

} // namespace corvel
