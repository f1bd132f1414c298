#include "support/WorkerThread.h"

#include <windows.h>

namespace {

struct Call {
    void (*job)(void*);
    void* argument;
};

} // namespace

// The thread, and the call it runs (read by the thread; it lives as long as
// the handle, which outlives the thread).
struct WorkerThread::Handle {
    HANDLE thread = nullptr;
    Call call{};
};

namespace {

DWORD WINAPI Run(void* call)
{
    const Call& c = *static_cast<const Call*>(call);
    c.job(c.argument);
    return 0;
}

} // namespace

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
    handle->call.job = job;
    handle->call.argument = argument;
    // The program's own stack size, reserved: a job touches a few pages.
    handle->thread = CreateThread(nullptr, 0, Run, &handle->call, 0, nullptr);
    if (handle->thread == nullptr)
        return false;
    handle_ = std::move(handle);
    return true;
}

bool WorkerThread::Wait(uint32_t milliseconds)
{
    if (handle_ == nullptr)
        return true;
    // A wait that fails (a handle that is not a thread's: never here) counts
    // as the end, so that no caller waits for ever.
    if (WaitForSingleObject(handle_->thread, milliseconds) == WAIT_TIMEOUT)
        return false;
    CloseHandle(handle_->thread);
    handle_.reset();
    return true;
}

bool WorkerThread::Running() const
{
    return handle_ != nullptr;
}

int32_t WorkerThread::Processors()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}
