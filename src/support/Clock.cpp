#include "support/Clock.h"

#include "support/Error.h"
#include "support/Suspension.h"

#include <QTimer>

#include <memory>

namespace corvel {

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    // The timer is the context for both wake-ups: it lives exactly as long as this wait.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    auto suspension = std::make_shared<Suspension>(&timer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [suspension] { suspension->resume(); });
    auto registration = token.onCancel(&timer, [suspension] { suspension->resume(); });
    timer.start(duration);
    co_await suspension->wait();
    token.throwIfCancelled();
}

} // namespace corvel
