// FileCloser: closes the extracted files, on the extracting thread while
// closes are quick, and on a few threads of its own once they are seen to
// take long, so that extraction then goes on with the next file while a
// close takes its time.
//
// On many machines an on-access scanner inspects every file that was
// written when its handle is closed, and the close returns only after the
// scan: a millisecond or more a file. One after the other, thousands of
// small files pay those milliseconds on the thread that shows the window;
// handed to kThreads threads, the scans overlap each other and the
// extraction. Where nothing scans, a close takes some tens of
// microseconds, and handing it over (a semaphore's release and a closer's
// wake-up a file) costs more than it saves: there the files are closed at
// Hand, as a program without threads would.
//
// So each close at Hand is timed (QueryPerformanceCounter). A close is long
// when it takes at least 1/4096 s (about 0.25 ms) and more than a quarter
// of all the extraction did since the previous close ended (inflating,
// creating, writing): a scan, not a machine that is slow or busy
// throughout, which slows the other work as much (there a close now and
// then catches a pause, and most do not). Each long close counts one up,
// each other close one down (not below 0); at kLongCloses the closer
// threads are started and every later file goes to them. A single close of
// a quarter of a second or more (a large file's scan) starts them at once:
// the window was not painted meanwhile. They are never taken back. Before
// that, a few long closes wait on the extracting thread without the
// window's messages being handled, as every close did before there were
// closers.
//
// With the closers, a file's handle, once the file is written and has its
// times and attributes, is handed over (Hand) into one of kWindow slots; a
// closer flushes it first where asked (on a share, where a close need not
// report what was held back) and closes it. Slots come free in the order
// of the files, so the extraction is never more than kWindow files ahead of
// the oldest close that has not ended: a failed close is seen before the
// kWindow-th file after it is created, and nothing after that is. A close
// at Hand that fails is seen at once: no file after it is created. Every
// wait keeps the window painted (UserInterface::ProcessMessages).
//
// Only the extracting thread calls the functions below. Threads and
// semaphores are there from Windows XP on; where they cannot be made,
// files stay closed at Hand, one after the other.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

class UserInterface;

class FileCloser {
public:
    // Four closers overlap five-millisecond scans well enough to keep up
    // with the extraction of small files; the window lets each of them have
    // a few files at hand while the oldest close still runs.
    static constexpr int32_t kThreads = 4;
    static constexpr uint32_t kWindow = 16; // a power of two: a file's slot is its count's low bits
    // Long closes, net of the other ones, that start the closers: a scan
    // makes every close long; a busy machine makes one now and then.
    static constexpr int32_t kLongCloses = 8;

    explicit FileCloser(UserInterface& ui) : ui_(ui) {}
    // Finishes: no handed file is left open, no closer running.
    ~FileCloser();
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    // Starts timing the closes; flush: every file is flushed before its close.
    void Start(bool flush);
    // Waits, handling messages, until a slot is free for the next file.
    void Reserve();
    // Whether a close (or flush) has failed: no more files then.
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Hands a file's handle over (after Reserve) to be closed: here, or by
    // the closers once they run. False when a close has failed, this one's
    // or an earlier one's.
    bool Hand(HANDLE file);
    // Waits, handling messages, until every handed file is closed and the
    // closers have ended. True when every close and flush succeeded. Once
    // finished, files are closed at Hand, and closers are not started again.
    bool Finish();

private:
    static DWORD WINAPI Run(void* closer); // a closer thread
    void Close(HANDLE file);               // flushes where asked, and closes
    // Closes file here, and starts the closers once closes are long.
    void CloseHere(HANDLE file);
    // Makes the semaphores and starts the closers; none made: closes stay here.
    void StartClosers();
    // Waits a moment for object; false, after the window's messages are
    // handled, when it was not signalled meanwhile.
    bool Pause(HANDLE object);

    // A handed file's handle until it is closed (then null), by the low
    // bits of the file's count. A closer empties it (release) after its
    // close and any failure are noted; Reserve sees it empty (acquire).
    std::atomic<HANDLE> slots_[kWindow] = {};
    // Files handed to the closers, counted from the first, in the archive's
    // order: handed_ handed over (its slot filled before, release), done_
    // closed with every file before them (their slots free), taken_ taken
    // by a closer. A closer takes one for each release of work_: once Finish
    // has released one more for each closer, a count from handed_ on is a
    // closer's end.
    std::atomic<uint32_t> handed_{0};
    uint32_t done_ = 0;
    std::atomic<uint32_t> taken_{0};
    std::atomic<bool> failed_{false}; // a close or flush failed
    int32_t threads_ = 0;             // closers running; 0: files are closed at Hand
    int32_t flush_ = 0;               // every file is flushed before its close
    // Closes at Hand: a long one's counter ticks (0: not timed, as after
    // Finish or a failed start of the closers), the long ones net of the
    // others, and when the previous close ended (or Start).
    int64_t longClose_ = 0;
    int32_t longCloses_ = 0;
    int64_t lastClose_ = 0;
    HANDLE work_ = nullptr; // semaphore: a release for each handed file, and one for each closer's end
    HANDLE room_ = nullptr; // semaphore: a release for each close, to wake the extraction
    HANDLE threadHandles_[kThreads];
    UserInterface& ui_;
};
