#include "HelperLoop.h"
#include "LibraryRoot.h"

#include <QtGlobal>

#include <cstring>
#include <unistd.h>

namespace {

// Standard error belongs to the client (many show it as a server failure): Qt's own warnings
// must not reach it.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(discardMessage);

    bool worker = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-worker") == 0)
            worker = true;
    }

    corvel::HelperLoop loop(worker ? corvel::HelperLoop::Mode::Worker : corvel::HelperLoop::Mode::Proxy,
                            corvel::LibraryRoot::fromEnvironment(), STDIN_FILENO, STDOUT_FILENO);
    loop.run();
    return 0;
}
