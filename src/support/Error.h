#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvel {

// Base of every failure the application reports. The message is the user-facing
// English text; what() gives the same text as UTF-8 for logs and test output.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &userMessage() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The one error every cancellable operation throws when its token is cancelled.
class CancellationError : public Error
{
public:
    CancellationError();
};

} // namespace corvel
