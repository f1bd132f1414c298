#include "launcher/FileCloser.h"

#include "launcher/UserInterface.h"

namespace {

// How long one wait lasts before the window's messages are handled.
constexpr DWORD kPaintInterval = 10;
// The slot of a file, by its count.
constexpr uint32_t kSlotBits = FileCloser::kWindow - 1;
static_assert((FileCloser::kWindow & kSlotBits) == 0, "the window is a power of two");
// The shortest long close: the counter's frequency shifted by this, 1/4096
// s (a shift, not a division: no 64-bit division routine in the program).
constexpr int kLongCloseShift = 12;
// A close 1,024 times that long (a quarter of a second) kept the window
// from being painted: the next one is not waited for here.
constexpr int kStallShift = 10;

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
    // Null where they were not made: that close fails, harmlessly.
    CloseHandle(work_);
    CloseHandle(room_);
}

void FileCloser::Start(bool flush)
{
    flush_ = flush;
    // The counter is there from Windows XP on; without it (or at under 4,096
    // ticks a second) no close is timed, and every one is made here.
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (QueryPerformanceFrequency(&frequency) && QueryPerformanceCounter(&now)) {
        longClose_ = frequency.QuadPart >> kLongCloseShift;
        lastClose_ = now.QuadPart;
    }
}

void FileCloser::StartClosers()
{
    longClose_ = 0; // nothing more is timed: the closers run, or cannot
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
    // Noted before the closer empties the file's slot (release there).
    if (!CloseHandle(file) || !flushed)
        failed_.store(true, std::memory_order_relaxed);
}

void FileCloser::CloseHere(HANDLE file)
{
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    const bool timed = longClose_ > 0 && QueryPerformanceCounter(&before);
    Close(file);
    if (!timed || !QueryPerformanceCounter(&after))
        return;
    const int64_t closing = after.QuadPart - before.QuadPart;
    const int64_t rest = before.QuadPart - lastClose_; // the extraction's own work since the last close
    lastClose_ = after.QuadPart;
    if (closing >= (longClose_ << kStallShift)) {
        StartClosers();
    } else if (closing >= longClose_ && closing * 4 > rest) {
        if (++longCloses_ >= kLongCloses)
            StartClosers();
    } else if (longCloses_ > 0) {
        --longCloses_;
    }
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
    // Only this thread changes handed_; without closers it stays 0.
    const uint32_t handed = handed_.load(std::memory_order_relaxed);
    for (;;) {
        // Slots come free in the files' order: the oldest first. An empty
        // slot's close is over, and so is the note of its failure.
        while (done_ != handed && slots_[done_ & kSlotBits].load(std::memory_order_acquire) == nullptr)
            ++done_;
        if (handed - done_ < kWindow)
            return;
        // Any close may have been the oldest's: a release is a reason to
        // look again, and so is the end of a pause.
        Pause(room_);
    }
}

bool FileCloser::Hand(HANDLE file)
{
    if (threads_ == 0) {
        CloseHere(file);
    } else {
        // The slot is filled before the count that gives it to a closer.
        const uint32_t handed = handed_.load(std::memory_order_relaxed);
        slots_[handed & kSlotBits].store(file, std::memory_order_relaxed);
        handed_.store(handed + 1, std::memory_order_release);
        ReleaseSemaphore(work_, 1, nullptr);
    }
    return !Failed();
}

bool FileCloser::Finish()
{
    longClose_ = 0; // no closers from here on
    // One release more for each closer: it ends once every file before it
    // is taken, and the last to end has closed the last file.
    ReleaseSemaphore(work_, threads_, nullptr);
    while (threads_ > 0) {
        if (Pause(threadHandles_[threads_ - 1]))
            CloseHandle(threadHandles_[--threads_]);
    }
    return !Failed();
}

DWORD WINAPI FileCloser::Run(void* closer)
{
    FileCloser& self = *static_cast<FileCloser*>(closer);
    for (;;) {
        WaitForSingleObject(self.work_, INFINITE);
        // Each release is one file, in order, or an end: while files come,
        // their count is ahead of the releases. A count below handed_ has
        // its slot filled (acquire).
        const uint32_t file = self.taken_.fetch_add(1, std::memory_order_relaxed);
        if (file >= self.handed_.load(std::memory_order_acquire))
            return 0;
        std::atomic<HANDLE>& slot = self.slots_[file & kSlotBits];
        self.Close(slot.load(std::memory_order_relaxed));
        slot.store(nullptr, std::memory_order_release);
        ReleaseSemaphore(self.room_, 1, nullptr);
    }
}
