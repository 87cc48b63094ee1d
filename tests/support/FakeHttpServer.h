#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>

class QTcpSocket;

namespace corvel::test {

// One request as the fake server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;   // path with query, as sent on the request line
    QByteArray path;     // the target without its query
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;

    // The value of the first header of that name (compared case-insensitively), or null.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// What the server answers to one request.
struct ScriptedResponse
{
    int status = 200;
    QByteArray reason; // empty: the standard phrase of the status
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait this long before answering
    bool stall = false;                 // never answer; keep the connection open
    // When set, the Content-Length announced instead of the body's size: a larger value
    // makes the connection close before the announced body has arrived.
    std::optional<qsizetype> announcedLength;

    static ScriptedResponse json(const QByteArray &body, int status = 200);
    static ScriptedResponse text(const QByteArray &body, int status = 200,
                                 const QByteArray &contentType = QByteArrayLiteral("text/plain"));
    static ScriptedResponse redirect(const QByteArray &location, int status = 302);
    static ScriptedResponse stalled();
};

// A real HTTP/1.1 server on a loopback address and an ephemeral port, standing in for the
// local and remote services in tests. It records every request and answers each with a
// scripted response: first the one-shot responses queued for the path, then the standing
// response of the path, else 404. Every answer closes its connection.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeHttpServer(const QHostAddress &address = QHostAddress::LocalHost, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port><path>" (the IPv6 address in brackets).
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Answers every later request for `path` (query ignored) with `response`.
    void respond(const QByteArray &path, const ScriptedResponse &response);
    // Answers the next request for `path` with `response`, before any standing response.
    void enqueue(const QByteArray &path, const ScriptedResponse &response);

    const QList<RecordedRequest> &requests() const { return m_requests; }

    // A loopback port that nothing listens on (it was free a moment ago): a server that is
    // not running.
    static quint16 closedPort();
    int connectionCount() const { return m_connectionCount; }

Q_SIGNALS:
    void requestReceived(const corvel::test::RecordedRequest &request);

private:
    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const ScriptedResponse &response);
    ScriptedResponse responseFor(const QByteArray &path);

    QTcpServer m_server;
    QList<RecordedRequest> m_requests;
    QMap<QByteArray, ScriptedResponse> m_standing;
    QMap<QByteArray, std::deque<ScriptedResponse>> m_queued;
    int m_connectionCount = 0;
};

} // namespace corvel::test
