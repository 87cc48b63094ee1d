#pragma once

#include "LineReader.h"
#include "ReplyWriter.h"

#include <QString>

namespace corvel {

// The helper's one loop: read a line, answer or forward it to completion, read the next one.
// It keeps nothing from one request to the next.
class HelperLoop
{
public:
    enum class Mode { Proxy, Worker };

    HelperLoop(Mode mode, QString libraryRoot, int inputFd, int outputFd);

    // Returns when the input ends.
    void run();

private:
    void forward(const QByteArray &line, const QJsonValue &id, bool hasId);

    Mode mode;
    QString libraryRoot;
    LineReader reader;
    ReplyWriter writer;
};

} // namespace corvel
