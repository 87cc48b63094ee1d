#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvel {

// The helper's end of the local socket to the running application: one connection per
// request, a 4-byte big-endian length before each body, and a peer that must be our own user.
class AppProxy
{
public:
    static constexpr qsizetype maxRequestBytes = 65536;
    static constexpr quint32 maxReplyBytes = 8388608;
    static constexpr qsizetype maxPathBytes = 103;
    static constexpr int timeoutSeconds = 75;

    // OLVANE_MCP_APP_SOCKET whenever it is set (even empty), else socketPath(libraryRoot).
    static QByteArray socketPathFromEnvironment(const QString &libraryRoot);

    // "olvane-mcp-<euid>-<first 8 bytes of SHA-256 of the standardized root, in hex>.sock" in
    // the socket folder: $XDG_RUNTIME_DIR when it names an existing folder by an absolute path,
    // else the private per-user base /tmp/corvel-<euid>.
    static QByteArray socketPath(const QString &libraryRoot);

    // The application's reply bytes, or no value when no reply could be obtained for any reason.
    static std::optional<QByteArray> forwardToApp(const QByteArray &request, const QByteArray &path);
};

} // namespace corvel
