// The pool of worker threads behind parallel::run_slices: started once, on
// first use, and kept for the life of the process, so that sharing out a
// block of work costs a few lock operations instead of new threads.
#include "core/parallel.h"

#include "core/logsetup.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

namespace parallel {

namespace {

std::size_t cores()
{
    // Asked once: the answer costs a system call.
    static const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

// One call of run_slices, on its caller's stack while it waits.
struct Job {
    const std::function<void(std::size_t)> *work = nullptr;
    std::size_t slices = 0;
    std::size_t next = 0;  // the first slice nobody has taken
    std::size_t done = 0;
    std::vector<std::exception_ptr> errors;
};

class Pool
{
public:
    Pool()
    {
        const std::size_t wanted = cores() > 1 ? cores() - 1 : 0;
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                std::thread(&Pool::serve, this).detach();
                ++_threads;
            } catch (const std::system_error &) {
                break;  // fewer workers: the callers run more slices themselves
            }
        }
    }

    std::size_t threads() const { return _threads; }

    void run(std::size_t slices, const std::function<void(std::size_t)> &work)
    {
        Job job;
        job.work = &work;
        job.slices = slices;
        job.errors.resize(slices);
        std::unique_lock lock(_mutex);
        if (_threads > 0) {
            _jobs.push_back(&job);
            // As many workers as there are slices for them; the rest sleep on.
            for (std::size_t i = 1; i < std::min(slices, _threads + 1); ++i)
                _wake.notify_one();
        }
        // This thread takes slices too, until none is left to take.
        while (job.next < job.slices) {
            const std::size_t slice = take(job);
            lock.unlock();
            run_one(job, slice);
            lock.lock();
            finish_one(job);
        }
        _finished.wait(lock, [&] { return job.done == job.slices; });
        lock.unlock();
        for (const std::exception_ptr &error : job.errors) {
            if (error)
                std::rethrow_exception(error);
        }
    }

    void detach(std::function<void()> task)
    {
        if (_threads == 0) {
            run_task(task);
            return;
        }
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
        _wake.notify_one();
    }

private:
    // Takes the job's next slice; the job leaves the queue with its last one.
    // Called with the lock held.
    std::size_t take(Job &job)
    {
        const std::size_t slice = job.next++;
        if (job.next == job.slices) {
            const auto at = std::find(_jobs.begin(), _jobs.end(), &job);
            if (at != _jobs.end())
                _jobs.erase(at);
        }
        return slice;
    }

    static void run_one(Job &job, std::size_t slice)
    {
        try {
            (*job.work)(slice);
        } catch (...) {
            job.errors[slice] = std::current_exception();
        }
    }

    // Called with the lock held; the job is not touched afterwards.
    void finish_one(Job &job)
    {
        if (++job.done == job.slices)
            _finished.notify_all();
    }

    static void run_task(const std::function<void()> &task)
    {
        try {
            task();
        } catch (...) {
            logsetup::error(QStringLiteral("Background work failed"),
                            logsetup::error_report(std::current_exception()));
        }
    }

    void serve()
    {
#ifdef __linux__
        // A thread takes its maker's name otherwise, and the pool is made by
        // whichever thread first shares out work.
        pthread_setname_np(pthread_self(), "orvo-pool");
#endif
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return !_jobs.empty() || !_tasks.empty(); });
            if (!_jobs.empty()) {
                Job &job = *_jobs.front();
                const std::size_t slice = take(job);
                lock.unlock();
                run_one(job, slice);
                lock.lock();
                finish_one(job);
                continue;
            }
            std::function<void()> task = std::move(_tasks.front());
            _tasks.pop_front();
            lock.unlock();
            run_task(task);
            task = nullptr;  // what it held goes here, off the lock
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;      // a job or a task came
    std::condition_variable _finished;  // a job's last slice ended
    std::deque<Job *> _jobs;            // jobs with slices nobody has taken
    std::deque<std::function<void()>> _tasks;
    std::size_t _threads = 0;
};

Pool &pool()
{
    // Never destroyed: its threads wait for work until the process ends.
    static Pool *const instance = new Pool;
    return *instance;
}

}  // namespace

std::size_t pool_threads()
{
    return pool().threads();
}

std::size_t slice_count(std::size_t count, std::size_t min_slice, std::size_t max_slices)
{
    return std::clamp<std::size_t>(count / std::max<std::size_t>(min_slice, 1), 1,
                                   std::max<std::size_t>(1, std::min(cores(), max_slices)));
}

void run_slices(std::size_t slices, const std::function<void(std::size_t)> &work)
{
    if (slices == 0)
        return;
    pool().run(slices, work);
}

void run_detached(std::function<void()> job)
{
    pool().detach(std::move(job));
}

}  // namespace parallel
