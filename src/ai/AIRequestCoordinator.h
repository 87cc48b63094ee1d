#pragma once

#include "support/CancellationToken.h"
#include "support/FifoGate.h"

#include <QObject>

namespace corvel {

// Lets one AI request at a time run in the whole application, first come first served.
// Callers (processing, Ask answers, Ask report edits, period reviews) wrap their provider
// call in run(); model lists and readiness checks do not pass through it. `busy` tells a
// screen that another AI request is running. Main thread only.
class AIRequestCoordinator final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    // The application's one gate. Tests make their own instances.
    static AIRequestCoordinator &shared();

    explicit AIRequestCoordinator(QObject *parent = nullptr);

    bool isBusy() const noexcept { return m_gate.isBusy(); }

    // Runs `operation` (a callable returning a QCoro::Task) once every earlier request has
    // finished, and returns or rethrows what it does. Throws CancellationError when `token`
    // is cancelled before the operation starts; a cancellation while the operation runs is
    // the operation's own business. An operation must not call run() itself: it would wait
    // for its own end.
    template<typename Operation>
    auto run(Operation operation, CancellationToken token = {}) -> decltype(operation())
    {
        return m_gate.run(std::move(operation), std::move(token));
    }

Q_SIGNALS:
    void isBusyChanged(bool busy);

private:
    FifoGate m_gate;
};

} // namespace corvel
