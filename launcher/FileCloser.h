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
// A file's handle, once the file is written and has its times and
// attributes, is handed over (Hand) into one of kWindow slots; a closer
// flushes it first where asked (on a share, where a close need not report
// what was held back) and closes it. Slots come free in the order of the
// files, so the extraction is never more than kWindow files ahead of the
// oldest close that has not ended: a failed close is seen before the
// kWindow-th file after it is created, and nothing after that is. Every
// wait keeps the window painted (UserInterface::ProcessMessages).
//
// Only the extracting thread calls the functions below. Threads and
// semaphores are there from Windows XP on; where they cannot be made,
// files are closed at Hand, one after the other.
#pragma once
#include <windows.h>

#include <cstdint>

class UserInterface;

class FileCloser {
public:
    // Four closers overlap five-millisecond scans well enough to keep up
    // with the extraction of small files; the window lets each of them have
    // a few files at hand while the oldest close still runs.
    static constexpr int32_t kThreads = 4;
    static constexpr uint32_t kWindow = 16; // a power of two: a file's slot is its count's low bits

    explicit FileCloser(UserInterface& ui) : ui_(ui) {}
    // Finishes: no handed file is left open, no closer running.
    ~FileCloser();
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    // Starts the threads; flush: every file is flushed before its close.
    void Start(bool flush);
    // Waits, handling messages, until a slot is free for the next file.
    void Reserve();
    // Whether a close (or flush) has failed: no more files then.
    bool Failed() const { return failed_ != 0; }
    // Hands a file's handle over (after Reserve) to be closed: by the
    // closers, or without threads here. False when a close has failed,
    // this one's or an earlier one's.
    bool Hand(HANDLE file);
    // Waits, handling messages, until every handed file is closed and the
    // closers have ended. True when every close and flush succeeded. Once
    // finished, files are closed at Hand.
    bool Finish();

private:
    static DWORD WINAPI Run(void* closer); // a closer thread
    void Close(HANDLE file);               // flushes where asked, and closes
    // Waits a moment for object; false, after the window's messages are
    // handled, when it was not signalled meanwhile.
    bool Pause(HANDLE object);

    // A handed file's handle until it is closed (then null), by the low
    // bits of the file's count.
    HANDLE volatile slots_[kWindow] = {};
    // Files counted from the first, in the archive's order: handed_ handed
    // over, done_ closed with every file before them (their slots free),
    // taken_ taken by a closer. A closer takes one for each release of
    // work_: once Finish has released one more for each closer, a count
    // from handed_ on is a closer's end.
    volatile uint32_t handed_ = 0;
    uint32_t done_ = 0;
    volatile LONG taken_ = 0;
    volatile LONG failed_ = 0; // a close or flush failed
    int32_t threads_ = 0;      // closers running; 0: files are closed at Hand
    int32_t flush_ = 0;        // every file is flushed before its close
    HANDLE work_ = nullptr;    // semaphore: a release for each handed file, and one for each closer's end
    HANDLE room_ = nullptr;    // semaphore: a release for each close, to wake the extraction
    HANDLE threadHandles_[kThreads];
    UserInterface& ui_;
};
