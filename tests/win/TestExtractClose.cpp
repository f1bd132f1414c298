// A file whose close fails is a file that was not written: on a network
// share or a full disk the system may report a write that it held back
// only when the handle is closed. This program stands in for Windows'
// CloseHandle (its import slot is defined here, as the stub's late imports
// define theirs) and makes the close of one extracted file fail, after
// closing it for real. On a share a close need not report even that: there
// every file is flushed first, and this program stands in for
// FlushFileBuffers too.
//
// Files are closed on the extracting thread while closes are quick, and on
// the launcher's closer threads once they take long. The stand-ins are
// called from several threads at once; they note where each close of a
// file ran. The program also stands in for QueryPerformanceCounter, with a
// clock that only a slow close moves on during an extraction: which closes
// are long is the test's choice, not the machine's speed.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ExitStatus.h"
#include "launcher/Extract.h"
#include "launcher/FileCloser.h"
#include "launcher/Messages.h"
#include "launcher/WorkFolder.h"
#include "support/RCPath.h"
#include "payload/PayloadWriter.h"
#include "tests/shared/TestArchive.h"
#include "tests/win/ExtractionSite.h"
#include "tests/win/RecordingUi.h"
#include "tests/win/WineHelpers.h"

using testkit::MakePayload;
using testkit::Record;

namespace {

// The files whose close and whose flush fail, by their names, those whose
// close is slow (10 ms, as a scan): the names that begin with slowPrefix
// ("" every file's; null none), and the one whose close takes a second.
// Set only while no extraction runs.
std::string failingName;
std::string failingFlush;
const char* slowPrefix = nullptr;
std::string stallingName;
// The extracting thread, and what the stand-ins saw.
DWORD testThread = 0;
std::atomic<LONG> flushes{0};
std::atomic<LONG> closesHere{0};      // of files, on the extracting thread
std::atomic<LONG> closesElsewhere{0}; // of files, on other threads
std::atomic<bool> failedHere{false};  // the failing close or flush ran on the extracting thread
// The clock that QueryPerformanceCounter reads while clockHeld.
std::atomic<LONGLONG> now{1};
std::atomic<bool> clockHeld{false};

// The last part of handle's file name (ASCII here), or "" for a handle on
// no file.
std::string NameOf(HANDLE handle)
{
    // FILE_NAME_INFO (class 2 of GetFileInformationByHandleEx, Vista on):
    // the length in bytes, then the name (UTF-16, without the drive).
    struct {
        DWORD length;
        WCHAR name[MAX_PATH];
    } name{};
    using InfoFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    static const InfoFn information = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
    if (information == nullptr || !information(handle, 2, &name, sizeof name))
        return ""; // not a file
    const DWORD count = name.length / sizeof(WCHAR);
    DWORD begin = count;
    while (begin > 0 && name.name[begin - 1] != L'\\')
        --begin;
    return std::string(name.name + begin, name.name + count); // ASCII names only
}

// An extracted file: a name with an extension (folders here have none).
bool IsFile(const std::string& name)
{
    return name.find('.') != std::string::npos;
}

void NoteFailure()
{
    failedHere = GetCurrentThreadId() == testThread;
}

BOOL WINAPI FailingCloseHandle(HANDLE handle)
{
    using CloseFn = BOOL(WINAPI*)(HANDLE);
    static const CloseFn realClose = reinterpret_cast<CloseFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CloseHandle")));
    const std::string name = NameOf(handle);
    const bool fail = !name.empty() && name == failingName;
    if (IsFile(name)) {
        ++(GetCurrentThreadId() == testThread ? closesHere : closesElsewhere);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        if (name == stallingName)
            now += frequency.QuadPart; // a second's scan
        else if (slowPrefix != nullptr && name.compare(0, std::strlen(slowPrefix), slowPrefix) == 0)
            now += frequency.QuadPart / 100;
    }
    if (!realClose(handle))
        return FALSE;
    if (!fail)
        return TRUE;
    NoteFailure();
    SetLastError(ERROR_NETNAME_DELETED); // what a share reports for a lost write
    return FALSE;
}

BOOL WINAPI FailingFlushFileBuffers(HANDLE handle)
{
    using FlushFn = BOOL(WINAPI*)(HANDLE);
    static const FlushFn realFlush = reinterpret_cast<FlushFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "FlushFileBuffers")));
    ++flushes;
    const std::string name = NameOf(handle);
    const bool fail = !name.empty() && name == failingFlush;
    if (!realFlush(handle))
        return FALSE;
    if (!fail)
        return TRUE;
    NoteFailure();
    SetLastError(ERROR_NETNAME_DELETED); // the server went away
    return FALSE;
}

// The counter: the real one but during an extraction, whose closes move it.
BOOL WINAPI TestClock(LARGE_INTEGER* counter)
{
    using ClockFn = BOOL(WINAPI*)(LARGE_INTEGER*);
    static const ClockFn realClock = reinterpret_cast<ClockFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryPerformanceCounter")));
    if (!clockHeld)
        return realClock(counter);
    counter->QuadPart = now;
    return TRUE;
}

// Before each extraction: where closes ran is counted anew, and the clock
// stands still but for slow closes.
void CountAnew()
{
    testThread = GetCurrentThreadId();
    flushes = 0;
    closesHere = 0;
    closesElsewhere = 0;
    failedHere = false;
    clockHeld = true;
}

// After each extraction: nothing fails, nothing is slow, the clock runs.
void EndCase()
{
    failingName.clear();
    failingFlush.clear();
    slowPrefix = nullptr;
    stallingName.clear();
    clockHeld = false;
}

// Files after the failing one, more than the closers' window, so that the
// extraction must stop before the last of them.
constexpr int kFilesAfter = 2 * static_cast<int>(FileCloser::kWindow) + 2;

std::string AfterName(int i)
{
    return "after-" + std::to_string(100 + i) + ".txt";
}

// Whether no handle is open on path anywhere: it opens sharing nothing.
bool NothingOpen(const std::string& path)
{
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

// What a failed close or flush of the file at position failing (from 0,
// in the archive's order) leaves in the work folder: the files before it,
// none window files or more after it (1 for a close on the extracting
// thread, the closers' window for one on a closer), and no file held open.
// files: every file's path below the work folder, in the archive's order.
void ExpectStoppedAt(const std::string& work, const std::vector<std::string>& files, size_t failing, size_t window)
{
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string path = work + "\\" + files[i];
        if (i <= failing) {
            EXPECT_TRUE(testwin::Exists(path));
        } else if (i >= failing + window) {
            EXPECT_FALSE(testwin::Exists(path));
        }
        if (testwin::Exists(path)) {
            EXPECT_TRUE(NothingOpen(path));
        }
    }
}

// Where a failing close or flush ran: on the extracting thread (while
// closes are quick, and before enough slow ones were seen), or on a closer.
size_t WindowOf(bool onCloser)
{
    return onCloser ? FileCloser::kWindow : 1;
}

// The cases' positions below count the long closes that start the closers.
static_assert(FileCloser::kLongCloses == 8, "positions 7 and 10 are the last closes on the extracting thread");

} // namespace

#if defined(_WIN64)
#define QM_CLOSE_SLOT "__imp_CloseHandle"
#define QM_FLUSH_SLOT "__imp_FlushFileBuffers"
#define QM_CLOCK_SLOT "__imp_QueryPerformanceCounter"
#else
#define QM_CLOSE_SLOT "__imp__CloseHandle@4"
#define QM_FLUSH_SLOT "__imp__FlushFileBuffers@4"
#define QM_CLOCK_SLOT "__imp__QueryPerformanceCounter@4"
#endif
extern "C" {
// Every call of CloseHandle, FlushFileBuffers and QueryPerformanceCounter
// in this program goes through these slots.
BOOL(WINAPI* qmCloseHandleSlot)(HANDLE) __asm__(QM_CLOSE_SLOT) = FailingCloseHandle;
BOOL(WINAPI* qmFlushSlot)(HANDLE) __asm__(QM_FLUSH_SLOT) = FailingFlushFileBuffers;
BOOL(WINAPI* qmClockSlot)(LARGE_INTEGER*) __asm__(QM_CLOCK_SLOT) = TestClock;
}

TEST(ExtractClose, AFailedCloseIsAFailedWriteAndTheExtractionStops)
{
    const std::string content(70000, 'c');
    const std::string payload = MakePayload([&](PayloadWriter& w) {
        w.File("first.txt", "1", 1, Record(0x20));
        w.Folder("sub", Record(0x10));
        w.File("empty.dat", "", 0, Record(0x20));
        w.File("big.dat", content.data(), static_cast<int64_t>(content.size()), Record(0x21));
        w.Up();
        for (int i = 0; i < kFilesAfter; ++i)
            w.File(AfterName(i).c_str(), "2", 1, Record(0x20));
        w.Up();
    });
    std::vector<std::string> files = {"first.txt", "sub\\empty.dat", "sub\\big.dat"};
    for (int i = 0; i < kFilesAfter; ++i)
        files.push_back(AfterName(i));
    const std::string stub = "MZ" + std::string(3000, 's');

    // slow: the names whose close is slow (null: none; "": every file's).
    // Slow from the first file, the closers take over after kLongCloses
    // files (positions 0 to 7); slow from after-100.txt (position 3), after
    // position 10. A close of big.dat (position 2) that takes a second hands
    // every later one to them at once.
    const struct {
        const char* failing;
        size_t position;
        const char* slow;
        const char* stalling;
        bool onCloser;
    } cases[] = {
        {"first.txt", 0, nullptr, "", false},
        {"empty.dat", 1, nullptr, "", false},
        {"big.dat", 2, nullptr, "", false},
        {"after-110.txt", 13, nullptr, "", false},
        {"first.txt", 0, "", "", false},
        {"after-104.txt", 7, "", "", false},
        {"after-110.txt", 13, "", "", true},
        {"after-107.txt", 10, "after-", "", false},
        {"after-112.txt", 15, "after-", "", true},
        {"big.dat", 2, nullptr, "big.dat", false},
        {"after-100.txt", 3, nullptr, "big.dat", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + (c.slow == nullptr ? ", quick closes" : ", slow closes from ") +
                     (c.slow == nullptr ? "" : *c.slow != '\0' ? c.slow : "the first") +
                     (*c.stalling != '\0' ? ", a second's close of " : "") + c.stalling);
        ExtractionSite site("extract-close");
        const std::string combined = site.Write("combined.exe", stub + payload);
        ASSERT_FALSE(combined.empty());
        RecordingUi ui;
        CountAnew();
        failingName = c.failing;
        slowPrefix = c.slow;
        stallingName = c.stalling;
        const bool ok = ExtractPayload(ui, combined.c_str(), static_cast<int32_t>(stub.size()),
                                       site.WorkFolder().c_str());
        EndCase();

        EXPECT_FALSE(ok);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, Messages::kFileWriteFailed);
        EXPECT_EQ(ui.exitStatus, ExitStatus::kFileWriteFailed);
        EXPECT_EQ(failedHere.load(), !c.onCloser);
        ExpectStoppedAt(site.WorkFolder(), files, c.position, WindowOf(c.onCloser));
    }

    // The stand-in changes nothing else: the same payload unpacks whole,
    // its files closed on the extracting thread while closes are quick, and
    // off it, but for the first few, once they are slow. On a machine that
    // is slow throughout (a second between records, against a close's
    // 10 ms) they stay where they are.
    const struct {
        const char* slow;
        bool busy;
        bool onClosers;
    } runs[] = {{nullptr, false, false}, {"", false, true}, {"", true, false}};
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r.slow == nullptr ? "quick closes" : "slow closes") + (r.busy ? ", busy" : ""));
        ExtractionSite site("extract-close");
        const std::string combined = site.Write("combined.exe", stub + payload);
        RecordingUi ui;
        if (r.busy) {
            ui.onPass = [](int) {
                LARGE_INTEGER frequency;
                QueryPerformanceFrequency(&frequency);
                now += frequency.QuadPart;
            };
        }
        CountAnew();
        slowPrefix = r.slow;
        EXPECT_TRUE(ExtractPayload(ui, combined.c_str(), static_cast<int32_t>(stub.size()),
                                   site.WorkFolder().c_str()));
        EndCase();
        EXPECT_TRUE(ui.shown.empty());
        if (!r.onClosers) {
            EXPECT_EQ(closesElsewhere.load(), 0);
            EXPECT_GE(closesHere.load(), static_cast<LONG>(files.size()));
        } else {
            EXPECT_GE(closesElsewhere.load(), static_cast<LONG>(files.size() - FileCloser::kLongCloses));
        }
        EXPECT_EQ(testwin::Attributes(site.WorkFolder() + "\\sub\\big.dat") & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        for (const std::string& file : files)
            EXPECT_TRUE(NothingOpen(site.WorkFolder() + "\\" + file)) << file;
    }
}

// A failed close and a damaged archive after it: the close came first, and
// its failure is the one shown, as when files were closed one by one;
// whether it ran on the extracting thread or on a closer.
TEST(ExtractClose, AFailedCloseComesBeforeALaterFailure)
{
    constexpr int kMore = FileCloser::kLongCloses + 2;
    const std::string payload = MakePayload([&](PayloadWriter& w) {
        w.File("first.txt", "1", 1, Record(0x20));
        w.File("second.txt", "2", 1, Record(0x20));
        for (int i = 0; i < kMore; ++i)
            w.File(AfterName(i).c_str(), "3", 1, Record(0x20));
    }); // no closing "U": damaged at its end
    std::vector<std::string> files = {"first.txt", "second.txt"};
    for (int i = 0; i < kMore; ++i)
        files.push_back(AfterName(i));
    const std::string stub = "MZ" + std::string(3000, 's');
    ExtractionSite site("extract-close-order");
    const std::string combined = site.Write("combined.exe", stub + payload);
    ASSERT_FALSE(combined.empty());
    // With every close slow, the last file's runs on a closer.
    const std::string last = AfterName(kMore - 1);
    const struct {
        const char* failing;
        const char* slow;
    } cases[] = {{"", nullptr}, {"second.txt", nullptr}, {"", ""}, {last.c_str(), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(*c.failing != '\0' ? "a close fails" : "every close succeeds") +
                     (c.slow != nullptr ? ", slow closes" : ", quick closes"));
        RecordingUi ui;
        CountAnew();
        failingName = c.failing;
        slowPrefix = c.slow;
        EXPECT_FALSE(ExtractPayload(ui, combined.c_str(), static_cast<int32_t>(stub.size()),
                                    site.WorkFolder().c_str()));
        EndCase();
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, *c.failing != '\0' ? Messages::kFileWriteFailed : Messages::kDamaged);
        EXPECT_EQ(ui.exitStatus, *c.failing != '\0' ? ExitStatus::kFileWriteFailed : ExitStatus::kDamaged);
        if (*c.failing != '\0') {
            EXPECT_EQ(failedHere.load(), c.slow == nullptr);
        }
        for (const std::string& file : files) {
            if (testwin::Exists(site.WorkFolder() + "\\" + file)) {
                EXPECT_TRUE(NothingOpen(site.WorkFolder() + "\\" + file)) << file;
            }
        }
        // A failed extraction leaves its work folder; the next one takes
        // another name, so this one goes here.
        TestFolder::RemoveAll(site.WorkFolder());
    }
}

// A work folder on a file server (a redirected application-data folder):
// every file is flushed before its close, and a flush that fails is a
// failed write, which ends the extraction before the installer could
// start, on the extracting thread or on a closer. On a local disk nothing
// is flushed.
TEST(ExtractClose, OnAShareAFailedFlushIsAFailedWrite)
{
    const std::string payload = MakePayload([&](PayloadWriter& w) {
        w.File("first.txt", "1", 1, Record(0x20));
        w.File("setup.exe", "MZ", 2, Record(0x20));
        for (int i = 0; i < kFilesAfter; ++i)
            w.File(AfterName(i).c_str(), "2", 1, Record(0x20));
        w.Up();
    });
    std::vector<std::string> files = {"first.txt", "setup.exe"};
    for (int i = 0; i < kFilesAfter; ++i)
        files.push_back(AfterName(i));
    const std::string stub = "MZ" + std::string(3000, 's');
    ExtractionSite site("extract-flush");
    const std::string combined = site.Write("combined.exe", stub + payload);
    ASSERT_FALSE(combined.empty());
    const int32_t offset = static_cast<int32_t>(stub.size());

    {
        SCOPED_TRACE("a local disk");
        RecordingUi ui;
        CountAnew();
        EXPECT_TRUE(ExtractPayload(ui, combined.c_str(), offset, site.WorkFolder().c_str()));
        EndCase();
        EXPECT_EQ(flushes.load(), 0);
    }

    ASSERT_FALSE(site.Write("share\\readme.txt", "share").empty());
    const std::string server = "qmflush" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(testwin::MapShare(site.Scratch(), server, "profiles", site.Scratch() + "\\share"));
    const std::string base = "\\\\" + server + "\\profiles\\AppData";
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
    RCPath work;
    SetToWorkFolder(work, base.c_str());
    // With every close slow, after-110.txt (position 12) is flushed and
    // closed on a closer.
    const struct {
        const char* failing;
        size_t position;
        const char* slow;
    } cases[] = {{"", 0, nullptr}, {"setup.exe", 1, nullptr}, {"", 0, ""}, {"after-110.txt", 12, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(*c.failing != '\0' ? "a flush fails" : "every flush succeeds") +
                     (c.slow != nullptr ? ", slow closes" : ", quick closes"));
        RecordingUi ui;
        CountAnew();
        failingFlush = c.failing;
        slowPrefix = c.slow;
        const bool ok = ExtractPayload(ui, combined.c_str(), offset, work.Text());
        EndCase();
        if (*c.failing == '\0') {
            EXPECT_TRUE(ok);
            EXPECT_EQ(flushes.load(), static_cast<LONG>(files.size()));
            EXPECT_TRUE(ui.shown.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, Messages::kFileWriteFailed);
        EXPECT_EQ(ui.exitStatus, ExitStatus::kFileWriteFailed);
        const bool onCloser = c.slow != nullptr;
        EXPECT_EQ(failedHere.load(), !onCloser);
        ExpectStoppedAt(work.Text(), files, c.position, WindowOf(onCloser));
        // A failed extraction leaves its work folder; the next one would
        // take another name.
        TestFolder::RemoveAll(work.Text());
    }
    EXPECT_TRUE(testwin::UnmapShare(site.Scratch(), server, "profiles"));
}
