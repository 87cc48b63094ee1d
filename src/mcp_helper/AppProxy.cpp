/*
 * Forwards one request from the helper to the running application over a Unix-domain stream socket
 * and returns the reply. The socket path is built from the runtime folder, the effective user id
 * and the first eight bytes of a SHA-256 digest of the standardized library root, unless an
 * environment variable names it. forwardToApp connects with send and receive timeouts and refuses
 * a peer owned by another user. It then writes a four-byte big-endian length followed by the
 * request, and reads a reply framed the same way. Any failure along the way yields no reply rather
 * than an error.
 */
#include "AppProxy.h"

#include "LibraryRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvel {

namespace {

class Socket
{
public:
    // The socket is created close-on-exec; a failed socket() leaves fd negative, which
    // forwardToApp checks before any use.
    Socket() : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    const int fd;
};

bool setTimeouts(int fd)
{
    // The limit applies to each blocking send and recv, so an application that stops answering
    // fails the call instead of hanging the helper.
    const timeval timeout{AppProxy::timeoutSeconds, 0};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0
        && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

bool peerIsOurUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A failed or short credentials read counts as a foreign peer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL: an application that went away must fail the write, not end the helper.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(left), MSG_NOSIGNAL);
        // An interrupted send is retried; zero bytes sent or any other error ends the write.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

std::optional<QByteArray> readExactly(int fd, qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::recv(fd, bytes.data() + done, static_cast<size_t>(count - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the application closed the connection before the full count arrived; that, a
        // timeout or any other error gives no bytes.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

// The application names its socket by the same rule, so both must judge the runtime folder
// alike: only an absolute path to an existing folder counts, else the private per-user base
// that also holds the application's temporary folders.
QByteArray socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString decoded = QFile::decodeName(runtime);
    if (!runtime.isEmpty() && QDir::isAbsolutePath(decoded) && QFileInfo(decoded).isDir())
        return runtime;
    // Example: with XDG_RUNTIME_DIR unset and an effective user id of 1000, the folder is
    // /tmp/corvel-1000.
    return "/tmp/corvel-" + QByteArray::number(::geteuid());
}

} // namespace

QByteArray AppProxy::socketPathFromEnvironment(const QString &libraryRoot)
{
    // An explicit path overrides the derived one. If the variable is set but empty, the empty path
    // is returned, and forwardToApp then refuses it.
    if (qEnvironmentVariableIsSet("OLVANE_MCP_APP_SOCKET"))
        return qgetenv("OLVANE_MCP_APP_SOCKET");
    return socketPath(libraryRoot);
}

QByteArray AppProxy::socketPath(const QString &libraryRoot)
{
    const QByteArray digest = QCryptographicHash::hash(LibraryRoot::standardized(libraryRoot).toUtf8(),
                                                       QCryptographicHash::Sha256);
    // Eight digest bytes give sixteen hex characters, so the same library root and user always map
    // to the same socket name.
    return socketFolder() + "/olvane-mcp-" + QByteArray::number(::geteuid()) + '-' + digest.left(8).toHex()
        + ".sock";
}

std::optional<QByteArray> AppProxy::forwardToApp(const QByteArray &request, const QByteArray &path)
{
    // The size limits are checked before any socket is made.
    if (request.size() > maxRequestBytes)
        return std::nullopt;
    // An empty path would name an abstract socket that anyone can bind; it names no file.
    if (path.isEmpty() || path.size() > maxPathBytes)
        return std::nullopt;

    const Socket socket;
    if (socket.fd < 0 || !setTimeouts(socket.fd))
        return std::nullopt;

    sockaddr_un address;
    // Zeroing the address first means the copied path is followed by NUL bytes whenever it is
    // shorter than sun_path.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    // This is checked after connect because the credentials are those of the process that created
    // the listening socket, so a socket made by another user is refused before any request is
    // sent.
    if (!peerIsOurUser(socket.fd))
        return std::nullopt;

    const quint32 length = static_cast<quint32>(request.size());
    QByteArray frame;
    frame.reserve(4 + request.size());
    // Big-endian length prefix; for example, a 300-byte request starts with the bytes 00 00 01 2C.
    frame += static_cast<char>((length >> 24) & 0xff);
    frame += static_cast<char>((length >> 16) & 0xff);
    frame += static_cast<char>((length >> 8) & 0xff);
    frame += static_cast<char>(length & 0xff);
    frame += request;
    if (!writeAll(socket.fd, frame))
        return std::nullopt;

    const std::optional<QByteArray> header = readExactly(socket.fd, 4);
    if (!header)
        return std::nullopt;
    // Each byte is widened through unsigned char so that values above 127 do not sign-extend
    // before the shift.
    const auto byte = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(header->at(i))); };
    const quint32 replyLength = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // A reply length over the limit is refused before any buffer is allocated for it.
    if (replyLength > maxReplyBytes)
        return std::nullopt;
    // A reply of length zero gives an empty array, not absence.
    return readExactly(socket.fd, static_cast<qsizetype>(replyLength));
}

} // namespace corvel
