/*
 * Runs one job on a std::thread and lets the starting thread wait for its end, with or without a
 * time limit. Start makes a Handle that the new thread and Wait share: the thread runs the job,
 * then sets done under the lock and notifies the condition. Wait blocks on that condition, then
 * joins and frees the handle, so Start can run another job.
 */
#include "support/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The thread, and whether its job has ended (told through the condition,
// so that a wait can end after a time).
struct WorkerThread::Handle {
    std::thread thread;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    Wait(kForever);
}

bool WorkerThread::Start(void (*job)(void*), void* argument)
{
    if (handle_ != nullptr || job == nullptr)
        return false;
    std::unique_ptr<Handle> handle(new Handle);
    Handle* h = handle.get();
    // The thread keeps the raw pointer: moving the unique_ptr into handle_ does not move the
    // Handle, which is freed only after the join.
    h->thread = std::thread([h, job, argument] {
        job(argument);
        std::lock_guard<std::mutex> hold(h->lock);
        h->done = true;
        h->ended.notify_all();
    });
    handle_ = std::move(handle);
    return true;
}

bool WorkerThread::Wait(uint32_t milliseconds)
{
    if (handle_ == nullptr)
        return true;
    {
        std::unique_lock<std::mutex> hold(handle_->lock);
        if (milliseconds == kForever)
            handle_->ended.wait(hold, [this] { return handle_->done; });
        else if (!handle_->ended.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                          [this] { return handle_->done; }))
            return false;
    }
    // done is set just before the thread returns, so this join waits only for it to let go of the
    // lock.
    handle_->thread.join();
    handle_.reset();
    return true;
}

bool WorkerThread::Running() const
{
    return handle_ != nullptr;
}

int32_t WorkerThread::Processors()
{
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown.
    return n > 0 ? static_cast<int32_t>(n) : 1;
}
