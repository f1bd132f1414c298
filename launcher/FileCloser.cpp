#include "launcher/FileCloser.h"

#include "launcher/UserInterface.h"

namespace {

// How long one wait lasts before the window's messages are handled.
constexpr DWORD kPaintInterval = 10;
// A closer's stack: it only closes handles.
constexpr DWORD kStackSize = 64 * 1024;

// The critical section held for one scope.
class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~Locked() { LeaveCriticalSection(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

} // namespace

FileCloser::FileCloser(UserInterface& ui) : ui_(ui)
{
}

FileCloser::~FileCloser()
{
    Finish();
    if (locked_)
        DeleteCriticalSection(&lock_);
}

void FileCloser::Start(bool flush)
{
    flush_ = flush;
    // At most one release waits for each closer.
    work_.Reset(CreateSemaphoreA(nullptr, 0, kThreads, nullptr));
    room_.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!work_.Valid() || !room_.Valid() || !InitializeCriticalSectionAndSpinCount(&lock_, 0))
        return; // closed at Hand
    locked_ = true;
    while (threads_ < kThreads) {
        HANDLE thread = CreateThread(nullptr, kStackSize, Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr)
            return; // fewer closers; none: closed at Hand
        threadHandles_[threads_++].Reset(thread);
    }
}

bool FileCloser::Close(Slot& slot)
{
    // Closed whatever the flush says: the file is not kept open.
    const bool flushed = !flush_ || slot.file.Flush();
    return slot.file.Close() && flushed;
}

bool FileCloser::Reserve()
{
    if (threads_ == 0)
        return !failed_;
    Locked lock(lock_);
    while (handed_ - done_ >= kWindow) {
        waiting_ = true;
        LeaveCriticalSection(&lock_);
        // Only a pause: the counters say whether there is room. Closers
        // that end their work make some, whatever the wait returns.
        WaitForSingleObject(room_.Get(), kPaintInterval);
        ui_.ProcessMessages();
        EnterCriticalSection(&lock_);
    }
    return !failed_;
}

bool FileCloser::Hand()
{
    if (threads_ == 0) {
        failed_ = !Close(slots_[handed_ % kWindow]) || failed_;
        return !failed_;
    }
    bool wake = false;
    bool ok = false;
    {
        Locked lock(lock_);
        ++handed_;
        wake = idle_ > 0;
        idle_ -= wake ? 1 : 0;
        ok = !failed_;
    }
    if (wake)
        ReleaseSemaphore(work_.Get(), 1, nullptr); // cannot exceed the closers' count
    return ok;
}

bool FileCloser::Finish()
{
    if (threads_ > 0) {
        int32_t idle = 0;
        {
            Locked lock(lock_);
            stopping_ = true;
            idle = idle_;
            idle_ = 0;
        }
        if (idle > 0)
            ReleaseSemaphore(work_.Get(), idle, nullptr);
        HANDLE threads[kThreads];
        for (int32_t i = 0; i < threads_; ++i)
            threads[i] = threadHandles_[i].Get();
        // The closers end once every handed file is closed (the wait on
        // handles of our own fails for no other reason).
        while (WaitForMultipleObjects(static_cast<DWORD>(threads_), threads, TRUE, kPaintInterval) != WAIT_OBJECT_0)
            ui_.ProcessMessages();
        for (int32_t i = 0; i < threads_; ++i)
            threadHandles_[i].Close();
        threads_ = 0;
    }
    // A file that was never handed: the extraction stopped while it was
    // open.
    slots_[handed_ % kWindow].file.Close();
    return !failed_;
}

DWORD WINAPI FileCloser::Run(void* closer)
{
    static_cast<FileCloser*>(closer)->CloseHandedFiles();
    return 0;
}

void FileCloser::CloseHandedFiles()
{
    Locked lock(lock_);
    for (;;) {
        if (taken_ == handed_) {
            if (stopping_)
                return;
            ++idle_;
            LeaveCriticalSection(&lock_);
            WaitForSingleObject(work_.Get(), INFINITE);
            EnterCriticalSection(&lock_);
            continue;
        }
        Slot& slot = slots_[taken_++ % kWindow];
        LeaveCriticalSection(&lock_);
        const bool closed = Close(slot);
        EnterCriticalSection(&lock_);
        failed_ = failed_ || !closed;
        slot.closed = true;
        // Slots come free in the files' order: the oldest first.
        const uint32_t before = done_;
        while (done_ != taken_ && slots_[done_ % kWindow].closed)
            slots_[done_++ % kWindow].closed = false;
        if (done_ != before && waiting_) {
            waiting_ = false;
            SetEvent(room_.Get());
        }
    }
}
