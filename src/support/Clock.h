#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>

namespace corvel {

// The source of "now" and of delays. Everything that waits or reads the time takes a
// Clock so tests can drive time by hand (see tests/support/FakeClock.h).
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;

    // Completes after `duration`; throws CancellationError as soon as the token is cancelled.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;

    // The real clock, shared by the whole application.
    static Clock &system();
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;
};

} // namespace corvel
