// FileCloser: closes the extracted files on a few threads of its own, so
// that extraction goes on with the next file while a close takes its time.
//
// On many machines an on-access scanner inspects every file that was
// written when its handle is closed, and the close returns only after the
// scan: a millisecond or more a file. One after the other, thousands of
// small files pay those milliseconds on the thread that shows the window;
// handed to kThreads threads, the scans overlap each other and the
// extraction.
//
// A file is created, written and given its times and attributes through a
// handle in one of kWindow slots (Next), then handed over (Hand); a closer
// flushes it first where asked (on a share, where a close need not report
// what was held back) and closes it. Slots come free in the order of the
// files, so the extraction is never more than kWindow files ahead of the
// oldest close that has not ended: a failed close is seen before the
// kWindow-th file after it is created, and nothing after that is. Every
// wait keeps the window painted (UserInterface::ProcessMessages).
//
// Only the extracting thread calls the public functions. Threads,
// semaphores, events and critical sections are there from Windows XP on;
// where one cannot be made, files are closed at Hand, one after the other.
#pragma once
#include <windows.h>

#include <cstdint>

#include "support/RCEntryHandle.h"
#include "support/WinHandle.h"

class UserInterface;

class FileCloser {
public:
    // Four closers overlap five-millisecond scans well enough to keep up
    // with the extraction of small files; the window lets each of them have
    // a few files at hand while the oldest close still runs.
    static constexpr int32_t kThreads = 4;
    static constexpr uint32_t kWindow = 16; // a power of two: slots by the counters' remainder

    explicit FileCloser(UserInterface& ui);
    // Finishes: every file is closed before the closer goes.
    ~FileCloser();
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    // Starts the threads; flush: every file is flushed before its close.
    void Start(bool flush);
    // Waits, handling messages, until a slot is free for the next file.
    // False when a close (or flush) has failed: no more files then.
    bool Reserve();
    // The slot of the next file (after Reserve): a handle for
    // RCEntryHandle::CreateNewFile, the extracting thread's until Hand.
    RCEntryHandle& Next() { return slots_[handed_ % kWindow].file; }
    // Hands the file of Next to the closers (without threads, closes it
    // here). False when a close has failed, this one's or an earlier one's.
    bool Hand();
    // Waits, handling messages, until every handed file is closed, ends the
    // threads and closes a file that was never handed (the one being
    // written when the extraction stopped; its close then adds nothing).
    // True when every close and flush of a handed file succeeded. Once
    // finished, files are closed at Hand.
    bool Finish();

private:
    struct Slot {
        RCEntryHandle file;
        bool closed = false; // by a closer, its slot not yet free again
    };

    static DWORD WINAPI Run(void* closer);
    void CloseHandedFiles(); // a closer thread's work
    bool Close(Slot& slot);  // flushes where asked, and closes

    UserInterface& ui_;
    bool flush_ = false;
    Slot slots_[kWindow];
    // Files counted from the first, by their order in the archive (they
    // wrap around together): handed_ handed over, taken_ taken by a closer,
    // done_ closed with every file before them (their slots free).
    uint32_t handed_ = 0;
    uint32_t taken_ = 0;
    uint32_t done_ = 0;
    bool failed_ = false;   // a close or flush failed
    bool stopping_ = false; // Finish: closers end once nothing is left
    int32_t idle_ = 0;      // closers waiting for work_, or about to
    bool waiting_ = false;  // the extracting thread waits for room_
    int32_t threads_ = 0;   // closers running; 0: files are closed at Hand
    bool locked_ = false;   // lock_ is initialised
    CRITICAL_SECTION lock_; // guards the counters and flags above
    OwnedHandle work_;      // semaphore: one release for each idle closer woken
    OwnedHandle room_;      // event: a slot came free while the extraction waited
    OwnedHandle threadHandles_[kThreads];
};
