/*
 * Implements the fake server. acceptConnections() hooks readFrom() to each socket. readFrom()
 * collects bytes in a socket property until the headers and the announced body have arrived, then
 * records the request and picks a response. The answer is sent at once, after a delay, or never.
 * answer() writes the status line, the headers, Content-Length and "Connection: close", then
 * closes the socket.
 */
#include "FakeHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace corvel::test {

namespace {

// Status codes not listed here get the phrase "Status".
QByteArray standardReason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Bytes of a request still arriving on one connection.
const char *const bufferProperty = "corvelFakeHttpBuffer";

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Returns the first match in arrival order, or a null QByteArray when there is none.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedResponse ScriptedResponse::json(const QByteArray &body, int status)
{
    return text(body, status, QByteArrayLiteral("application/json"));
}

ScriptedResponse ScriptedResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = {{QByteArrayLiteral("Content-Type"), contentType}};
    response.body = body;
    return response;
}

ScriptedResponse ScriptedResponse::redirect(const QByteArray &location, int status)
{
    // The redirect carries the body "moved", and Location is added after Content-Type.
    ScriptedResponse response = text(QByteArrayLiteral("moved"), status);
    response.headers.append({QByteArrayLiteral("Location"), location});
    return response;
}

ScriptedResponse ScriptedResponse::stalled()
{
    ScriptedResponse response;
    response.stall = true;
    return response;
}

FakeHttpServer::FakeHttpServer(const QHostAddress &address, QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::acceptConnections);
    // Port 0 lets the system choose a free port. The result of listen() is not checked here;
    // isListening() reports it.
    m_server.listen(address, 0);
}

FakeHttpServer::~FakeHttpServer() = default;

QUrl FakeHttpServer::url(const QString &path) const
{
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    // For an IPv6 address, QUrl puts the host in brackets.
    result.setHost(m_server.serverAddress().toString());
    result.setPort(port());
    result.setPath(path);
    return result;
}

void FakeHttpServer::respond(const QByteArray &path, const ScriptedResponse &response)
{
    m_standing.insert(path, response);
}

void FakeHttpServer::enqueue(const QByteArray &path, const ScriptedResponse &response)
{
    m_queued[path].push_back(response);
}

ScriptedResponse FakeHttpServer::responseFor(const QByteArray &path)
{
    // Queued responses come first, and each is used once. A queue that has been emptied stays in
    // the map and falls through to the standing response.
    auto queued = m_queued.find(path);
    if (queued != m_queued.end() && !queued->empty()) {
        ScriptedResponse response = queued->front();
        queued->pop_front();
        return response;
    }
    auto standing = m_standing.constFind(path);
    if (standing != m_standing.constEnd())
        return *standing;
    return ScriptedResponse::text(QByteArrayLiteral("no route"), 404);
}

void FakeHttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        // Parenting ties each socket's lifetime to the server, and deleteLater removes the socket
        // once the client disconnects.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeHttpServer::readFrom(QTcpSocket *socket)
{
    // Bytes from earlier readyRead calls are kept on the socket itself, so each connection
    // assembles its own request.
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    socket->setProperty(bufferProperty, buffer);

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting on '\n' and then trimming removes the '\r' at the end of each line.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');

    RecordedRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // The path is the target up to the first '?'; for example, "/a?b=1" gives "/a".
    request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines that have no colon or that start with one.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // Waits for the whole body: the header end, plus 4 for "\r\n\r\n", plus the length. For
    // example, a header end at 50 with a length of 10 needs 64 bytes.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    socket->setProperty(bufferProperty, QByteArray());
    // One request a connection: later bytes on it are not read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    m_requests.append(request);
    const ScriptedResponse response = responseFor(request.path);
    // Emitted after the response was chosen, so a handler that calls respond() or enqueue()
    // affects only later requests.
    Q_EMIT requestReceived(request);

    if (response.stall)
        return;
    if (response.delay.count() > 0) {
        // The client may disconnect during the delay, and the socket is then deleted; the QPointer
        // becomes null and the answer is skipped.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delay, this, [this, guarded, response] {
            if (guarded)
                answer(guarded, response);
        });
        return;
    }
    answer(socket, response);
}

void FakeHttpServer::answer(QTcpSocket *socket, const ScriptedResponse &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? standardReason(response.status) : response.reason) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // With announcedLength set to 100 and a 5-byte body, the client gets 5 bytes and then the
    // connection closes.
    head += "Content-Length: " + QByteArray::number(response.announcedLength.value_or(response.body.size())) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + response.body);
    // disconnectFromHost() sends any bytes still waiting to be written before it closes the
    // connection.
    socket->disconnectFromHost();
}

quint16 FakeHttpServer::closedPort()
{
    // The probe closes when this function returns, which frees the port. Another process could
    // still take that port later.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no free loopback port");
    return probe.serverPort();
}

} // namespace corvel::test
