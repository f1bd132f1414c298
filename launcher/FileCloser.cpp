#include "launcher/FileCloser.h"

#include "launcher/UserInterface.h"

namespace {

// How long one wait lasts before the window's messages are handled.
constexpr DWORD kPaintInterval = 10;
// The slot of a file, by its count.
constexpr uint32_t kSlotBits = FileCloser::kWindow - 1;
static_assert((FileCloser::kWindow & kSlotBits) == 0, "the window is a power of two");

// Neither semaphore reaches its maximum: work_ holds at most a release for
// every slot and every closer's end, room_ one for every close.
HANDLE NewSemaphore()
{
    return CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
}

} // namespace

FileCloser::~FileCloser()
{
    Finish();
    // Null where they could not be made: that close fails, harmlessly.
    CloseHandle(work_);
    CloseHandle(room_);
}

void FileCloser::Start(bool flush)
{
    flush_ = flush;
    work_ = NewSemaphore();
    room_ = NewSemaphore();
    if (work_ == nullptr || room_ == nullptr)
        return; // closed at Hand
    for (; threads_ < kThreads; ++threads_) {
        // The program's own stack size, reserved: a closer touches a page or two.
        HANDLE thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        if (thread == nullptr)
            return; // fewer closers; none: closed at Hand
        threadHandles_[threads_] = thread;
    }
}

void FileCloser::Close(HANDLE file)
{
    // Closed whatever the flush says: the file is not kept open.
    const bool flushed = !flush_ || FlushFileBuffers(file);
    if (!CloseHandle(file) || !flushed)
        failed_ = 1;
}

bool FileCloser::Pause(HANDLE object)
{
    if (WaitForSingleObject(object, kPaintInterval) != WAIT_TIMEOUT)
        return true; // a wait that fails waits no longer
    ui_.ProcessMessages();
    return false;
}

void FileCloser::Reserve()
{
    for (;;) {
        // Slots come free in the files' order: the oldest first.
        while (done_ != handed_ && slots_[done_ & kSlotBits] == nullptr)
            ++done_;
        if (handed_ - done_ < kWindow)
            return;
        // Any close may have been the oldest's: a release is a reason to
        // look again, and so is the end of a pause.
        Pause(room_);
    }
}

bool FileCloser::Hand(HANDLE file)
{
    if (threads_ == 0) {
        Close(file);
    } else {
        slots_[handed_++ & kSlotBits] = file;
        ReleaseSemaphore(work_, 1, nullptr);
    }
    return failed_ == 0;
}

bool FileCloser::Finish()
{
    // One release more for each closer: it ends once every file before it
    // is taken, and the last to end has closed the last file.
    ReleaseSemaphore(work_, threads_, nullptr);
    while (threads_ > 0) {
        if (Pause(threadHandles_[threads_ - 1]))
            CloseHandle(threadHandles_[--threads_]);
    }
    return failed_ == 0;
}

DWORD WINAPI FileCloser::Run(void* closer)
{
    FileCloser& self = *static_cast<FileCloser*>(closer);
    for (;;) {
        WaitForSingleObject(self.work_, INFINITE);
        // Each release is one file, in order, or an end: while files come,
        // their count is ahead of the releases.
        const uint32_t file = static_cast<uint32_t>(InterlockedIncrement(&self.taken_)) - 1;
        if (file >= self.handed_)
            return 0;
        self.Close(self.slots_[file & kSlotBits]);
        self.slots_[file & kSlotBits] = nullptr;
        ReleaseSemaphore(self.room_, 1, nullptr);
    }
}
