// A file whose close fails is a file that was not written: on a network
// share or a full disk the system may report a write that it held back
// only when the handle is closed. This program stands in for Windows'
// CloseHandle (its import slot is defined here, as the stub's late imports
// define theirs) and makes the close of one extracted file fail, after
// closing it for real. On a share a close need not report even that: there
// every file is flushed first, and this program stands in for
// FlushFileBuffers too. Files are closed (and flushed) on the launcher's
// closer threads: the stand-ins are called from several threads at once,
// and count the closes made off the extracting thread.
#include <gtest/gtest.h>

#include <windows.h>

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

// The files whose close and whose flush fail, by the end of their names;
// set only while no extraction runs.
std::string failingName;
std::string failingFlush;
// The extracting thread, and what the stand-ins saw.
DWORD testThread = 0;
volatile LONG flushes = 0;
volatile LONG closesElsewhere = 0; // of files, on other threads

bool Names(HANDLE handle, const std::string& wantedName)
{
    if (wantedName.empty())
        return false;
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
        return false; // not a file
    const std::wstring text(name.name, name.length / sizeof(WCHAR));
    const std::wstring wanted = L"\\" + std::wstring(wantedName.begin(), wantedName.end());
    return text.size() >= wanted.size() && text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0;
}

BOOL WINAPI FailingCloseHandle(HANDLE handle)
{
    using CloseFn = BOOL(WINAPI*)(HANDLE);
    static const CloseFn realClose = reinterpret_cast<CloseFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CloseHandle")));
    const bool fail = Names(handle, failingName);
    if (GetCurrentThreadId() != testThread && GetFileType(handle) == FILE_TYPE_DISK)
        InterlockedIncrement(&closesElsewhere);
    if (!realClose(handle))
        return FALSE;
    if (!fail)
        return TRUE;
    SetLastError(ERROR_NETNAME_DELETED); // what a share reports for a lost write
    return FALSE;
}

BOOL WINAPI FailingFlushFileBuffers(HANDLE handle)
{
    using FlushFn = BOOL(WINAPI*)(HANDLE);
    static const FlushFn realFlush = reinterpret_cast<FlushFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "FlushFileBuffers")));
    InterlockedIncrement(&flushes);
    const bool fail = Names(handle, failingFlush);
    if (!realFlush(handle))
        return FALSE;
    if (!fail)
        return TRUE;
    SetLastError(ERROR_NETNAME_DELETED); // the server went away
    return FALSE;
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
// none more than the closers' window after it, and no file held open.
// files: every file's path below the work folder, in the archive's order.
void ExpectStoppedAt(const std::string& work, const std::vector<std::string>& files, size_t failing)
{
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string path = work + "\\" + files[i];
        if (i <= failing) {
            EXPECT_TRUE(testwin::Exists(path));
        } else if (i >= failing + FileCloser::kWindow) {
            EXPECT_FALSE(testwin::Exists(path));
        }
        if (testwin::Exists(path)) {
            EXPECT_TRUE(NothingOpen(path));
        }
    }
}

} // namespace

#if defined(_WIN64)
#define QM_CLOSE_SLOT "__imp_CloseHandle"
#define QM_FLUSH_SLOT "__imp_FlushFileBuffers"
#else
#define QM_CLOSE_SLOT "__imp__CloseHandle@4"
#define QM_FLUSH_SLOT "__imp__FlushFileBuffers@4"
#endif
extern "C" {
// Every call of CloseHandle and FlushFileBuffers in this program goes
// through these slots.
BOOL(WINAPI* qmCloseHandleSlot)(HANDLE) __asm__(QM_CLOSE_SLOT) = FailingCloseHandle;
BOOL(WINAPI* qmFlushSlot)(HANDLE) __asm__(QM_FLUSH_SLOT) = FailingFlushFileBuffers;
}

TEST(ExtractClose, AFailedCloseIsAFailedWriteAndTheExtractionStops)
{
    testThread = GetCurrentThreadId();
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

    const struct {
        const char* failing;
        size_t position;
    } cases[] = {{"first.txt", 0}, {"empty.dat", 1}, {"big.dat", 2}, {"after-110.txt", 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        ExtractionSite site("extract-close");
        const std::string combined = site.Write("combined.exe", stub + payload);
        ASSERT_FALSE(combined.empty());
        RecordingUi ui;
        failingName = c.failing;
        const bool ok = ExtractPayload(ui, combined.c_str(), static_cast<int32_t>(stub.size()),
                                       site.WorkFolder().c_str());
        failingName.clear();

        EXPECT_FALSE(ok);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, Messages::kFileWriteFailed);
        EXPECT_EQ(ui.exitStatus, ExitStatus::kFileWriteFailed);
        ExpectStoppedAt(site.WorkFolder(), files, c.position);
    }

    // The stand-in changes nothing else: the same payload unpacks whole,
    // its files closed off the extracting thread.
    ExtractionSite site("extract-close");
    const std::string combined = site.Write("combined.exe", stub + payload);
    RecordingUi ui;
    closesElsewhere = 0;
    EXPECT_TRUE(ExtractPayload(ui, combined.c_str(), static_cast<int32_t>(stub.size()), site.WorkFolder().c_str()));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(testwin::Attributes(site.WorkFolder() + "\\sub\\big.dat") & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_GE(closesElsewhere, static_cast<LONG>(files.size()));
    for (const std::string& file : files)
        EXPECT_TRUE(NothingOpen(site.WorkFolder() + "\\" + file)) << file;
}

// A failed close and a damaged archive after it: the close came first, and
// its failure is the one shown, as when files were closed one by one.
TEST(ExtractClose, AFailedCloseComesBeforeALaterFailure)
{
    testThread = GetCurrentThreadId();
    const std::string payload = MakePayload([&](PayloadWriter& w) {
        w.File("first.txt", "1", 1, Record(0x20));
        w.File("second.txt", "2", 1, Record(0x20));
    }); // no closing "U": damaged at its end
    const std::string stub = "MZ" + std::string(3000, 's');
    ExtractionSite site("extract-close-order");
    const std::string combined = site.Write("combined.exe", stub + payload);
    ASSERT_FALSE(combined.empty());
    for (const char* failing : {"", "second.txt"}) {
        SCOPED_TRACE(*failing != '\0' ? "a close fails" : "every close succeeds");
        RecordingUi ui;
        failingName = failing;
        EXPECT_FALSE(ExtractPayload(ui, combined.c_str(), static_cast<int32_t>(stub.size()),
                                    site.WorkFolder().c_str()));
        failingName.clear();
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, *failing != '\0' ? Messages::kFileWriteFailed : Messages::kDamaged);
        EXPECT_EQ(ui.exitStatus, *failing != '\0' ? ExitStatus::kFileWriteFailed : ExitStatus::kDamaged);
        EXPECT_TRUE(NothingOpen(site.WorkFolder() + "\\second.txt"));
        // A failed extraction leaves its work folder; the next one takes
        // another name, so this one goes here.
        TestFolder::RemoveAll(site.WorkFolder());
    }
}

// A work folder on a file server (a redirected application-data folder):
// every file is flushed before its close, and a flush that fails is a
// failed write, which ends the extraction before the installer could
// start. On a local disk nothing is flushed.
TEST(ExtractClose, OnAShareAFailedFlushIsAFailedWrite)
{
    testThread = GetCurrentThreadId();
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
        flushes = 0;
        EXPECT_TRUE(ExtractPayload(ui, combined.c_str(), offset, site.WorkFolder().c_str()));
        EXPECT_EQ(flushes, 0);
    }

    ASSERT_FALSE(site.Write("share\\readme.txt", "share").empty());
    const std::string server = "qmflush" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(testwin::MapShare(site.Scratch(), server, "profiles", site.Scratch() + "\\share"));
    const std::string base = "\\\\" + server + "\\profiles\\AppData";
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
    RCPath work;
    SetToWorkFolder(work, base.c_str());
    for (const char* failing : {"", "setup.exe"}) {
        SCOPED_TRACE(*failing != '\0' ? "a flush fails" : "every flush succeeds");
        RecordingUi ui;
        flushes = 0;
        failingFlush = failing;
        const bool ok = ExtractPayload(ui, combined.c_str(), offset, work.Text());
        failingFlush.clear();
        if (*failing == '\0') {
            EXPECT_TRUE(ok);
            EXPECT_EQ(flushes, static_cast<LONG>(files.size()));
            EXPECT_TRUE(ui.shown.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, Messages::kFileWriteFailed);
        EXPECT_EQ(ui.exitStatus, ExitStatus::kFileWriteFailed);
        ExpectStoppedAt(work.Text(), files, 1);
    }
    EXPECT_TRUE(testwin::UnmapShare(site.Scratch(), server, "profiles"));
}
