/*
 * Runs a Unix stream socket server on its own thread for the helper tests. The constructor binds
 * and listens at the path, then starts serve(). serve() accepts one connection at a time, reads a
 * 4-byte big-endian length and then that many body bytes, records the body, answers according to
 * the Answer mode and closes. The connection count and the received bodies are shared with the
 * test thread under the mutex. The destructor shuts the listener down so the blocked accept fails,
 * joins the thread, then closes the socket and unlinks its file.
 */
#include "FrameServer.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// recv may return fewer bytes than asked, hence the loop. It returns false on end of stream or
// error before count is reached, for example when the peer closes after 2 of 4 header bytes.
bool readExactly(int fd, char *data, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::recv(fd, data, count, 0);
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE in the test
        // process. On any failure the rest is dropped silently.
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

// Most significant byte first: 8388609 gives the bytes 0x00, 0x80, 0x00, 0x01.
QByteArray header(quint32 length)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(length >> 24);
    bytes[1] = static_cast<char>(length >> 16);
    bytes[2] = static_cast<char>(length >> 8);
    bytes[3] = static_cast<char>(length);
    return bytes;
}

} // namespace

FrameServer::FrameServer(const QByteArray &path, Answer answer, QByteArray reply)
    : path(path), answer(answer), reply(std::move(reply))
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path. If it does not, listener stays -1,
    // isListening() is false and no thread starts.
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket() failed, fd is -1, bind fails on it, and this branch handles both cases.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    listener = fd;
    // The thread starts only after listener is set, because serve() reads it.
    thread = std::thread([this] { serve(); });
}

FrameServer::~FrameServer()
{
    // Nothing was started, so nothing is shut down or unlinked.
    if (listener < 0)
        return;
    ::shutdown(listener, SHUT_RDWR); // ends the blocked accept
    // Joining before close keeps serve() from touching a descriptor that is already closed.
    thread.join();
    ::close(listener);
    ::unlink(path.constData());
}

int FrameServer::connections() const
{
    // The lock is needed because serve() updates these members on its own thread.
    const std::lock_guard lock(mutex);
    return connectionCount;
}

QList<QByteArray> FrameServer::requests() const
{
    const std::lock_guard lock(mutex);
    return received;
}

void FrameServer::serve()
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        // After the destructor's shutdown, accept fails and the thread returns.
        if (fd < 0)
            return;
        {
            const std::lock_guard lock(mutex);
            // Counting happens at accept, before any bytes arrive, so a client that connects and
            // sends nothing still counts.
            ++connectionCount;
        }
        char lengthBytes[4];
        if (readExactly(fd, lengthBytes, 4)) {
            const auto byte = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(lengthBytes[i])); };
            const quint32 length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
            QByteArray body(static_cast<qsizetype>(length), '\0');
            // If the body is short, nothing is recorded and no answer is sent.
            if (readExactly(fd, body.data(), length)) {
                {
                    const std::lock_guard lock(mutex);
                    received << body;
                }
                switch (answer) {
                case Answer::Reply:
                    // An empty reply still gets a frame whose header says 0.
                    writeAll(fd, header(static_cast<quint32>(reply.size())) + reply);
                    break;
                case Answer::OversizedHeader:
                    // The header claims 8388609 bytes, but only the reply's bytes follow before
                    // the close.
                    writeAll(fd, header(8388609) + reply);
                    break;
                case Answer::CloseWithoutReply:
                    break;
                }
            }
        }
        ::close(fd);
    }
}
