#pragma once

#include "support/Suspension.h"

#include <QFutureWatcher>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvel {

// Runs blocking work (hashing, decoding, SQLite, file I/O) on a pool thread and resumes
// the awaiting coroutine on its own thread with the result. Any exception the work throws
// is rethrown to the awaiter as it was, whatever its type.
template<typename Work>
auto runOnPool(Work work, QThreadPool *pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    struct Outcome
    {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();

    // A watcher in this frame delivers "finished" on the awaiting thread; the suspension is
    // one-shot because the watcher may report "finished" more than once.
    QFutureWatcher<void> watcher;
    auto suspension = std::make_shared<Suspension>(&watcher);
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &watcher, [suspension] { suspension->resume(); });
    watcher.setFuture(QtConcurrent::run(pool, [outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
    }));
    co_await suspension->wait();

    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}

} // namespace corvel
