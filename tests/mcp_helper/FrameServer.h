#pragma once

#include <QByteArray>
#include <QList>

#include <mutex>
#include <thread>

// A stand-in for the application's end of the local socket: a Unix stream socket that takes one
// length-framed request per connection and answers as the test scripts it.
class FrameServer
{
public:
    enum class Answer {
        Reply,             // a frame holding the given bytes (possibly empty)
        CloseWithoutReply, // read the request, then close
        OversizedHeader,   // announce 8,388,609 bytes
    };

    explicit FrameServer(const QByteArray &path, Answer answer = Answer::Reply, QByteArray reply = QByteArray());
    ~FrameServer();
    FrameServer(const FrameServer &) = delete;
    FrameServer &operator=(const FrameServer &) = delete;

    bool isListening() const { return listener >= 0; }
    int connections() const;
    QList<QByteArray> requests() const;

private:
    void serve();

    QByteArray path;
    Answer answer;
    QByteArray reply;
    int listener = -1;
    mutable std::mutex mutex;
    int connectionCount = 0;
    QList<QByteArray> received;
    std::thread thread;
};
