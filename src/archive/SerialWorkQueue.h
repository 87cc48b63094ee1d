#pragma once

#include "support/ThreadPool.h"

#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <future>

namespace corvel {

// One dedicated worker thread that runs jobs one after another, in the order they were
// handed in. Jobs can be awaited from a coroutine or waited for by a blocked caller; both
// kinds share the one line, so their order holds across the two.
class SerialWorkQueue
{
public:
    explicit SerialWorkQueue(const QString &label);
    // Waits for the jobs already handed in.
    ~SerialWorkQueue();

    SerialWorkQueue(const SerialWorkQueue &) = delete;
    SerialWorkQueue &operator=(const SerialWorkQueue &) = delete;

    // Suspends the calling coroutine until the job has run on the queue; resumes it on its own
    // thread with the job's result or exception.
    template<typename Work>
    auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
    {
        return runOnPool(std::move(work), &m_pool);
    }

    // Blocks the calling thread until the job has run on the queue; rethrows its exception.
    // Must not be called from a job of this queue.
    void runAndWait(std::function<void()> work);

private:
    QThreadPool m_pool;
};

} // namespace corvel
