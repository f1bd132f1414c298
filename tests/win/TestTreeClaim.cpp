// RCTreeClaim against the real Windows functions (under Wine in CI): a tree
// is deleted whole, through the handles that claimed it, or not at all.
// Every tree lies in a scratch folder of its own on C:.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "support/NativeFiles.h"
#include "support/RCEntryHandle.h"
#include "support/RCTreeClaim.h"
#include "support/SystemPath.h"
#include "support/WinHandle.h"
#include "tests/shared/TestFolder.h"
#include "tests/win/TreeSnapshot.h"
#include "tests/win/WineHelpers.h"

using testwin::Attributes;
using testwin::Exists;

namespace {

// A tree with what the removal must handle: nested and read-only folders,
// read-only, hidden and system files, an empty file and an empty folder.
std::string MakeTree(const TestFolder& scratch)
{
    const std::string top = scratch.Join("tree");
    EXPECT_TRUE(scratch.WriteFile("tree\\a.txt", "a"));
    EXPECT_TRUE(scratch.WriteFile("tree\\empty.txt", ""));
    EXPECT_TRUE(scratch.WriteFile("tree\\sub\\deep\\b.bin", "b"));
    EXPECT_TRUE(scratch.WriteFile("tree\\sub\\c.txt", "c"));
    EXPECT_TRUE(CreateDirectoryA((top + "\\none").c_str(), nullptr));
    EXPECT_TRUE(SetFileAttributesA((top + "\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(SetFileAttributesA((top + "\\sub\\deep\\b.bin").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_TRUE(SetFileAttributesA((top + "\\sub").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    return top;
}

// The folder above a tree held, and the tree's name in it.
struct ParentHold {
    RCEntryHandle parent;
    std::wstring name;
};

// A claim as the launcher makes it: the folder above held (from before the
// claim until after its end), the tree claimed by its name there; with
// the claim's steps open to the test.
class TestClaim : private ParentHold, public RCTreeClaim {
public:
    Result ClaimResult(const std::string& path, const RCEntryHandle::Identity* expected = nullptr)
    {
        const size_t split = path.rfind('\\');
        if (!parent.Open(path.substr(0, split).c_str(), RCEntryHandle::kHold))
            return kRefused;
        std::unique_ptr<wchar_t[]> wide = SystemPath::Widen(path.c_str() + split + 1);
        name = wide.get();
        return RCTreeClaim::Claim(parent.Native(), name.c_str(), static_cast<uint32_t>(name.size() * sizeof(wchar_t)),
                                  expected);
    }
    bool Claim(const std::string& path) { return ClaimResult(path) == kDone; }
    bool Delete() { return RCTreeClaim::Delete() == kDone; }
    Result DeleteResult() { return RCTreeClaim::Delete(); }

    using RCTreeClaim::kDecided;
    using RCTreeClaim::kListed;
    using RCTreeClaim::Step;
    std::function<void(Step)> onStep;

protected:
    void OnStep(Step step) override
    {
        if (onStep)
            onStep(step);
    }
};

HANDLE OpenShared(const std::string& path, DWORD access, DWORD sharing)
{
    return CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

TEST(TreeClaim, ATreeThatNothingUsesGoesWhole)
{
    TestFolder scratch("claim-whole");
    const std::string top = MakeTree(scratch);
    // A link inside goes as the link; its target stays.
    ASSERT_TRUE(scratch.WriteFile("target\\keep.txt", "keep"));
    std::string how;
    const bool linked = testwin::MakeFolderLink(scratch.Path(), top + "\\link", scratch.Join("target"), &how);

    TestClaim claim;
    const TreeSnapshot before(top);
    if (claim.ClaimResult(top) != RCTreeClaim::kDone && linked) {
        // Wine follows a link made on the Linux side when opening it: it
        // cannot be held as itself, and so nothing of the tree goes; for
        // good, waiting changes nothing.
        EXPECT_EQ(claim.ClaimResult(top), RCTreeClaim::kRefused);
        EXPECT_EQ(TreeSnapshot(top).ChangesSince(before), "") << how;
        EXPECT_TRUE(testwin::RemoveFolderLink(scratch.Path(), top + "\\link"));
        ASSERT_TRUE(claim.Claim(top.c_str()));
    }
    EXPECT_EQ(claim.TopKind(), RCEntryHandle::kFolder);
    EXPECT_TRUE(claim.HeldWhole());
    EXPECT_TRUE(claim.Delete());
    EXPECT_FALSE(Exists(top));
    EXPECT_TRUE(Exists(scratch.Join("target\\keep.txt")));
}

// Anything open in the tree, in any way and however shared, fails the
// claim: nothing is deleted and nothing stays held.
TEST(TreeClaim, AnythingOpenFailsTheClaimAndNothingGoes)
{
    const struct {
        const char* what;
        const char* path; // below the tree
        DWORD access;
        DWORD sharing;
    } cases[] = {
        {"a file read, shared in every way", "\\sub\\c.txt", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"an empty file written", "\\empty.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"a folder as a program's current folder", "\\sub\\deep", FILE_TRAVERSE | SYNCHRONIZE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"the top folder held as a launcher holds its work folder", "", FILE_READ_DATA,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder scratch("claim-in-use");
        const std::string top = MakeTree(scratch);
        const TreeSnapshot before(top);
        FileHandle open(OpenShared(top + c.path, c.access, c.sharing));
        ASSERT_TRUE(open.Valid());

        TestClaim claim;
        EXPECT_FALSE(claim.Claim(top.c_str()));
        EXPECT_FALSE(claim.Delete());
        EXPECT_EQ(TreeSnapshot(top).ChangesSince(before), "");
        // Nothing of the failed claim is still held: the tree can be
        // claimed once the other handle is gone.
        open.Close();
        ASSERT_TRUE(claim.Claim(top.c_str()));
        EXPECT_TRUE(claim.Delete());
        EXPECT_FALSE(Exists(top));
    }
}

// A read-only file with a second name elsewhere goes from the tree; the
// file behind the other name keeps its attribute (it is the same file) and
// its content.
TEST(TreeClaim, AReadOnlyFileWithASecondNameGoesAndTheOtherNameKeepsIt)
{
    TestFolder scratch("claim-linked");
    const std::string top = MakeTree(scratch);
    ASSERT_TRUE(scratch.WriteFile("elsewhere.txt", "linked"));
    ASSERT_TRUE(CreateHardLinkA((top + "\\sub\\z-linked.txt").c_str(), scratch.Join("elsewhere.txt").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(scratch.Join("elsewhere.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    TestClaim claim;
    ASSERT_TRUE(claim.Claim(top.c_str()));
    EXPECT_TRUE(claim.Delete());
    EXPECT_FALSE(Exists(top));
    EXPECT_EQ(Attributes(scratch.Join("elsewhere.txt")) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    std::string content;
    EXPECT_TRUE(TestFolder::ReadFile(scratch.Join("elsewhere.txt"), &content) && content == "linked");
    SetFileAttributesA(scratch.Join("elsewhere.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Names as the file system keeps them, whatever the code page: on code page
// 932 the ANSI functions list U+00A5 as a backslash and "é" as "e". A name
// that reads as a path up and out of the tree deletes the entry of that
// name in the tree and nothing that the path would lead to; a name that
// converts into one that does not exist does not keep the tree.
TEST(TreeClaim, NamesGoAsTheyAreNeverAsACodePageReadsThem)
{
    TestFolder scratch("claim-names");
    const std::string top = scratch.Join("tree");
    ASSERT_TRUE(scratch.WriteFile("tree\\sub\\plain.txt", "p"));
    ASSERT_TRUE(scratch.WriteFile("victim.txt", "keep"));
    ASSERT_TRUE(scratch.WriteFile("victims\\keep.txt", "keep"));
    std::unique_ptr<wchar_t[]> wideTop = SystemPath::Widen(top.c_str());
    const std::wstring sub = std::wstring(wideTop.get()) + L"\\sub\\";
    const std::wstring up = L"..\u00A5..\u00A5";
    ASSERT_TRUE(CreateDirectoryW((sub + up + L"victims").c_str(), nullptr));
    for (const std::wstring& file : {sub + up + L"victim.txt", sub + L"caf\u00E9.txt", sub + up + L"victims\\keep.txt"}) {
        FileHandle made(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(made.Valid());
    }

    TestClaim claim;
    ASSERT_TRUE(claim.Claim(top.c_str()));
    EXPECT_TRUE(claim.Delete());
    EXPECT_FALSE(Exists(top));
    EXPECT_TRUE(Exists(scratch.Join("victim.txt")));
    EXPECT_TRUE(Exists(scratch.Join("victims\\keep.txt")));
}

namespace {

// While set above 0: the mark for deletion that this many marks from now
// would set is refused, as the file system refuses a file that a program
// has mapped as its image.
int32_t refuseMarkIn = 0;
// While set: every mark that is taken back, and every attribute change
// that puts read-only back, is refused.
bool refuseWithdrawal = false;
bool refuseReadOnlyBack = false;

LONG WINAPI RefusingSetInformation(HANDLE handle, native::IoStatus* io, void* information, ULONG length,
                                   native::InformationClass kind)
{
    if (kind == native::kDispositionInformation && static_cast<native::DispositionInformation*>(information)->deleteFile &&
        refuseMarkIn > 0 && --refuseMarkIn == 0)
        return native::kCannotDelete;
    if (kind == native::kDispositionInformation &&
        !static_cast<native::DispositionInformation*>(information)->deleteFile && refuseWithdrawal)
        return native::kAccessDenied;
    if (kind == native::kBasicInformation && refuseReadOnlyBack &&
        (static_cast<native::BasicInformation*>(information)->fileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return native::kAccessDenied;
    using SetFn = LONG(WINAPI*)(HANDLE, native::IoStatus*, void*, ULONG, native::InformationClass);
    static const SetFn realSet = reinterpret_cast<SetFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
    return realSet(handle, io, information, length, kind);
}

} // namespace

#if defined(_WIN64)
#define QM_SET_INFORMATION_SLOT "__imp_NtSetInformationFile"
#else
#define QM_SET_INFORMATION_SLOT "__imp__NtSetInformationFile@20"
#endif
extern "C" {
// Every mark of the code under test goes through this slot; the stand-in
// calls the real function itself, looked up in ntdll.
LONG(WINAPI* qmSetInformationSlot)(HANDLE, native::IoStatus*, void*, ULONG, native::InformationClass)
    __asm__(QM_SET_INFORMATION_SLOT) = RefusingSetInformation;
}

namespace {

// While set: a listing's first answer for an empty folder is "no such
// file", as on file systems that list no "." and ".." (FAT, some network
// redirectors); Wine lists both everywhere.
bool listNoDots = false;

LONG WINAPI DotlessQueryDirectory(HANDLE folder, HANDLE event, void* apc, void* context, native::IoStatus* io,
                                  void* information, ULONG length, native::InformationClass kind, BOOLEAN single,
                                  const native::Name* mask, BOOLEAN restart)
{
    using QueryFn = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, native::IoStatus*, void*, ULONG,
                                  native::InformationClass, BOOLEAN, const native::Name*, BOOLEAN);
    static const QueryFn realQuery = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryDirectoryFile")));
    const LONG status = realQuery(folder, event, apc, context, io, information, length, kind, single, mask, restart);
    if (!listNoDots || status != 0 || kind != native::kIdFullDirectoryInformation)
        return status;
    // Only "." and ".." came: the folder is empty.
    for (auto* at = static_cast<uint8_t*>(information);;) {
        const auto* record = reinterpret_cast<const native::IdFullDirectoryInformation*>(at);
        const ULONG units = record->fileNameLength / sizeof(wchar_t);
        if (units > 2 || record->fileName[0] != L'.' || record->fileName[units - 1] != L'.')
            return status;
        if (record->nextEntryOffset == 0)
            break;
        at += record->nextEntryOffset;
    }
    return restart ? native::kNoSuchFile : native::kNoMoreFiles;
}

} // namespace

#if defined(_WIN64)
#define QM_QUERY_DIRECTORY_SLOT "__imp_NtQueryDirectoryFile"
#else
#define QM_QUERY_DIRECTORY_SLOT "__imp__NtQueryDirectoryFile@44"
#endif
extern "C" {
LONG(WINAPI* qmQueryDirectorySlot)(HANDLE, HANDLE, void*, void*, native::IoStatus*, void*, ULONG,
                                   native::InformationClass, BOOLEAN, const native::Name*, BOOLEAN)
    __asm__(QM_QUERY_DIRECTORY_SLOT) = DotlessQueryDirectory;
}

namespace {

// Every file below folder, counted.
int32_t CountFiles(const std::string& folder)
{
    int32_t files = 0;
    testwin::ForEachEntry(folder, [&](const WIN32_FIND_DATAA& found) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            files += CountFiles(folder + "\\" + found.cFileName);
        else
            ++files;
    });
    return files;
}

} // namespace

// A mark refused halfway (a program image mapped from one file, say) takes
// back every other: nothing of the tree is deleted, and every file keeps
// its attributes. A tree held whole is marked only at the decision, by
// Delete, which then keeps it and says that waiting may help; one larger
// than what is held at one time has its entries proven one by one by the
// claim, under the name it is set aside to, and gets its name back.
TEST(TreeClaim, ARefusalHalfwayKeepsEveryFile)
{
    const struct {
        const char* what;
        int32_t files; // besides the tree's own
    } cases[] = {
        {"held whole", 0},
        {"larger than what is held at one time", RCTreeClaim::kMostHeld + 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder scratch("claim-refused");
        const std::string top = MakeTree(scratch);
        if (c.files > 0) {
            ASSERT_TRUE(testwin::MakeManyFiles(scratch.Path(), top + "\\many", 1, c.files));
        }
        const TreeSnapshot before(top);

        TestClaim claim;
        refuseMarkIn = 3 + c.files;
        if (c.files == 0) {
            ASSERT_EQ(claim.ClaimResult(top), RCTreeClaim::kDone);
            EXPECT_EQ(claim.DeleteResult(), RCTreeClaim::kInUse);
        } else {
            EXPECT_EQ(claim.ClaimResult(top), RCTreeClaim::kInUse);
            EXPECT_FALSE(claim.Delete());
        }
        EXPECT_EQ(refuseMarkIn, 0) << "the refusal did not come";
        refuseMarkIn = 0;
        EXPECT_EQ(TreeSnapshot(top).ChangesSince(before), "");
        // Nothing of it stays held or marked: it goes once nothing refuses.
        ASSERT_TRUE(claim.Claim(top.c_str()));
        EXPECT_EQ(claim.HeldWhole(), c.files == 0);
        EXPECT_TRUE(claim.Delete());
        EXPECT_FALSE(Exists(top));
    }
}

// The same on Windows XP, which has no by-handle functions of its own: a
// copy of this program that Wine shows XP runs the case above.
TEST(TreeClaim, OnWindowsXpARefusalHalfwayKeepsEveryFile)
{
    TestFolder scratch("claim-xp");
    const std::string copy = scratch.Join("claim-xp.exe");
    testwin::WineVersionSetting xp("claim-xp.exe", "winxp64");
    ASSERT_TRUE(xp.Ok());
    EXPECT_EQ(testwin::RunCopyOfSelf(copy, "TreeClaim.DISABLED_OnWindowsXp", scratch.Path()), 0);
}

TEST(TreeClaim, DISABLED_OnWindowsXp)
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    ASSERT_EQ(version.dwMajorVersion, 5u) << "not shown Windows XP";
    refuseMarkIn = 0;
    TestFolder scratch("claim-xp-tree");
    const std::string top = MakeTree(scratch);
    const TreeSnapshot before(top);
    TestClaim claim;
    refuseMarkIn = 3;
    ASSERT_TRUE(claim.Claim(top.c_str()));
    EXPECT_FALSE(claim.Delete());
    EXPECT_EQ(refuseMarkIn, 0) << "the refusal did not come";
    refuseMarkIn = 0;
    EXPECT_EQ(TreeSnapshot(top).ChangesSince(before), "");
    ASSERT_TRUE(claim.Claim(top.c_str()));
    EXPECT_TRUE(claim.Delete());
    EXPECT_FALSE(Exists(top));
}

// A tree of 30,000 files in 300 folders, as an application with many loose
// files has: far more entries than are held at one time. One file held
// open keeps every other; once it is closed, the tree goes.
TEST(TreeClaim, ALargeTreeGoesWholeAndOneFileInUseKeepsAllOfIt)
{
    TestFolder scratch("claim-large");
    const std::string top = scratch.Join("tree");
    ASSERT_TRUE(testwin::MakeManyFiles(scratch.Path(), top, 300, 100));
    const auto count = [&] {
        int32_t entries = 0;
        testwin::ForEachEntry(top, [&](const WIN32_FIND_DATAA& folder) {
            ++entries;
            testwin::ForEachEntry(top + "\\" + folder.cFileName, [&](const WIN32_FIND_DATAA&) { ++entries; });
        });
        return entries;
    };
    {
        FileHandle open(OpenShared(top + "\\d150\\f50", GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
        ASSERT_TRUE(open.Valid());
        TestClaim claim;
        EXPECT_FALSE(claim.Claim(top.c_str()));
        EXPECT_FALSE(claim.Delete());
    }
    EXPECT_EQ(count(), 30300);
    TestClaim claim;
    ASSERT_TRUE(claim.Claim(top.c_str()));
    EXPECT_FALSE(claim.HeldWhole());
    EXPECT_TRUE(claim.Delete());
    EXPECT_FALSE(Exists(top));
}

// A tree deeper than any path that Windows programs can name (only opening
// relative to a held folder makes one): the claim refuses it at a depth
// that its walk can afford, and nothing of it is deleted.
TEST(TreeClaim, ATreeDeeperThanAnyPathIsRefusedAndKept)
{
    if (!testwin::IsWine())
        GTEST_SKIP() << "made from the Linux side";
    TestFolder scratch("claim-deep");
    const std::string top = scratch.Join("tree");
    ASSERT_TRUE(scratch.WriteFile("tree\\keep.txt", "keep"));
    ASSERT_TRUE(testwin::MakeDeepFolders(scratch.Path(), top, 1500));
    static_assert(RCTreeClaim::kMostLevels < 1500, "deeper than the walk goes");

    TestClaim claim;
    EXPECT_FALSE(claim.Claim(top.c_str()));
    EXPECT_FALSE(claim.Delete());
    EXPECT_TRUE(Exists(top + "\\keep.txt"));
    EXPECT_TRUE(Exists(top + "\\a\\a"));
    ASSERT_TRUE(testwin::RemoveDeepFolders(scratch.Path(), top));
}

// What is not a real folder is claimed and deleted as itself: a file, a
// read-only file, a link to a folder (never its target); a path with
// nothing at it cannot be claimed, and neither can a link that the file
// system follows when opening it (Wine, with one made on the Linux side):
// both for good.
TEST(TreeClaim, AFileOrALinkIsClaimedAsItself)
{
    TestFolder scratch("claim-itself");
    ASSERT_TRUE(scratch.WriteFile("file.txt", "f"));
    ASSERT_TRUE(scratch.WriteFile("read-only.txt", "r"));
    ASSERT_TRUE(SetFileAttributesA(scratch.Join("read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const char* name : {"file.txt", "read-only.txt"}) {
        SCOPED_TRACE(name);
        TestClaim claim;
        ASSERT_TRUE(claim.Claim(scratch.Join(name).c_str()));
        EXPECT_EQ(claim.TopKind(), RCEntryHandle::kFile);
        EXPECT_TRUE(claim.Delete());
        EXPECT_FALSE(Exists(scratch.Join(name)));
    }
    TestClaim missing;
    EXPECT_EQ(missing.ClaimResult(scratch.Join("missing")), RCTreeClaim::kRefused);

    ASSERT_TRUE(scratch.WriteFile("target\\keep.txt", "keep"));
    std::string how;
    if (!testwin::MakeFolderLink(scratch.Path(), scratch.Join("link"), scratch.Join("target"), &how))
        return;
    TestClaim link;
    if (how == "CreateSymbolicLinkA") {
        ASSERT_TRUE(link.Claim(scratch.Join("link").c_str()));
        EXPECT_EQ(link.TopKind(), RCEntryHandle::kLink);
        EXPECT_TRUE(link.Delete());
    } else {
        EXPECT_EQ(link.ClaimResult(scratch.Join("link")), RCTreeClaim::kRefused);
    }
    EXPECT_TRUE(Exists(scratch.Join("target\\keep.txt"))) << how;
    if (Exists(scratch.Join("link"))) {
        EXPECT_TRUE(testwin::RemoveFolderLink(scratch.Path(), scratch.Join("link")));
    }
}

// An empty folder on a file system that lists no "." and ".." (its first
// listing answers "no such file") is empty, not unlistable: it goes.
TEST(TreeClaim, AnEmptyFolderListedWithoutDotsGoes)
{
    TestFolder scratch("claim-no-dots");
    const std::string top = MakeTree(scratch); // "none" is empty
    listNoDots = true;
    TestClaim claim;
    const RCTreeClaim::Result claimed = claim.ClaimResult(top);
    const bool deleted = claimed == RCTreeClaim::kDone && claim.Delete();
    listNoDots = false;
    EXPECT_EQ(claimed, RCTreeClaim::kDone);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(Exists(top));
}

// Failures on the way that must not pass unseen: read-only that cannot be
// put back on a marked file (its second name elsewhere would lose it), and
// a mark that cannot be taken back. The first keeps every file; the second
// cannot, and says so: waiting would not help.
TEST(TreeClaim, RefusedCleanUpStepsAreToldAndKeepWhatTheyCan)
{
    {
        SCOPED_TRACE("read-only cannot be put back");
        TestFolder scratch("claim-read-only-back");
        const std::string top = MakeTree(scratch);
        ASSERT_TRUE(scratch.WriteFile("elsewhere.txt", "linked"));
        ASSERT_TRUE(CreateHardLinkA((top + "\\sub\\z-linked.txt").c_str(), scratch.Join("elsewhere.txt").c_str(),
                                    nullptr));
        ASSERT_TRUE(SetFileAttributesA(scratch.Join("elsewhere.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        const int32_t files = CountFiles(top);
        TestClaim claim;
        ASSERT_EQ(claim.ClaimResult(top), RCTreeClaim::kDone);
        refuseReadOnlyBack = true;
        const RCTreeClaim::Result deleted = claim.DeleteResult();
        refuseReadOnlyBack = false;
        EXPECT_EQ(deleted, RCTreeClaim::kRefused);
        EXPECT_EQ(CountFiles(top), files);
        std::string content;
        EXPECT_TRUE(TestFolder::ReadFile(scratch.Join("elsewhere.txt"), &content) && content == "linked");
        SetFileAttributesA(scratch.Join("elsewhere.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    {
        SCOPED_TRACE("a mark cannot be taken back");
        TestFolder scratch("claim-withdrawal");
        const std::string top = MakeTree(scratch);
        TestClaim claim;
        ASSERT_EQ(claim.ClaimResult(top), RCTreeClaim::kDone);
        refuseMarkIn = 3;
        refuseWithdrawal = true;
        const RCTreeClaim::Result deleted = claim.DeleteResult();
        refuseWithdrawal = false;
        refuseMarkIn = 0;
        EXPECT_EQ(deleted, RCTreeClaim::kRefused);
        EXPECT_TRUE(Exists(top));
    }
}

// A claim that never reaches its deletion (the program killed, here right
// after the claim) leaves every entry as it was: nothing is marked before
// the decision. A tree held whole stays where it is; a larger one stays
// whole under the name it was set aside to, for a later sweep.
TEST(TreeClaim, AClaimKilledBeforeItsDeletionLeavesTheTreeWhole)
{
    const struct {
        const char* what;
        int32_t files; // besides the tree's own
    } cases[] = {
        {"held whole", 0},
        {"larger than what is held at one time", RCTreeClaim::kMostHeld + 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder scratch("claim-killed");
        const std::string top = MakeTree(scratch);
        if (c.files > 0) {
            ASSERT_TRUE(testwin::MakeManyFiles(scratch.Path(), top + "\\many", 1, c.files));
        }
        const TreeSnapshot before(top);
        EXPECT_EQ(testwin::RunCopyOfSelf(scratch.Join("claim-killed.exe"), "TreeClaim.DISABLED_ClaimAndBeKilled",
                                         scratch.Path()),
                  7);
        const std::string now = Exists(top) ? top : top + "~0";
        EXPECT_EQ(TreeSnapshot(now).ChangesSince(before), "");
        EXPECT_EQ(now == top, c.files == 0);
        TestClaim claim;
        ASSERT_TRUE(claim.Claim(now));
        EXPECT_TRUE(claim.Delete());
    }
}

TEST(TreeClaim, DISABLED_ClaimAndBeKilled)
{
    char folder[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, folder), 0u);
    TestClaim claim;
    ASSERT_TRUE(claim.Claim(std::string(folder) + "\\tree"));
    TerminateProcess(GetCurrentProcess(), 7);
}

// A tree larger than what is held at one time: what a program outside
// opens by the tree's name after the claim has begun keeps the tree whole
// under its name; once the claim has been made, nothing reaches the tree
// by its name, and it goes whole.
TEST(TreeClaim, ALargeTreeIsKeptWholeOrGoesWholeWhateverOpensItByName)
{
    TestFolder scratch("claim-large-open");
    const std::string top = scratch.Join("tree");
    ASSERT_TRUE(testwin::MakeManyFiles(scratch.Path(), top, 2, RCTreeClaim::kMostHeld / 2 + 100));
    const std::string inside = top + "\\d1\\f50";
    const int32_t files = CountFiles(top);
    FileHandle open;
    const auto openInside = [&] {
        open.Reset(OpenShared(inside, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    };
    {
        SCOPED_TRACE("opened while the claim runs");
        TestClaim claim;
        claim.onStep = [&](TestClaim::Step step) {
            if (step == TestClaim::kListed && !open.Valid())
                openInside();
        };
        EXPECT_EQ(claim.ClaimResult(top), RCTreeClaim::kInUse);
        EXPECT_TRUE(open.Valid());
        open.Close();
        EXPECT_EQ(CountFiles(top), files);
    }
    {
        SCOPED_TRACE("opened between the claim and the deletion");
        TestClaim claim;
        claim.onStep = [&](TestClaim::Step step) {
            if (step == TestClaim::kDecided)
                openInside();
        };
        ASSERT_EQ(claim.ClaimResult(top), RCTreeClaim::kDone);
        EXPECT_FALSE(claim.HeldWhole());
        EXPECT_EQ(claim.DeleteResult(), RCTreeClaim::kDone);
        EXPECT_FALSE(open.Valid()) << "the tree's name still led into it";
        open.Close();
        EXPECT_FALSE(Exists(top));
        EXPECT_FALSE(Exists(top + "~0"));
    }
}

// An entry listed as a plain file or folder and swapped for a link before
// it is opened is refused for good, whether the file system opens the link
// as itself (Windows) or follows it (Wine, with a link made on the Linux
// side): the link's target keeps its content, and nothing of the tree goes.
TEST(TreeClaim, AnEntrySwappedForALinkAfterItsListingIsRefused)
{
    const struct {
        const char* what;
        const char* name; // in the tree's top
        bool folder;
    } cases[] = {
        {"a file", "empty.txt", false},
        {"a folder", "none", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder scratch("claim-swapped");
        const std::string top = MakeTree(scratch);
        ASSERT_TRUE(scratch.WriteFile("victim\\keep.txt", "keep"));
        const std::string entry = top + "\\" + c.name;
        const std::string target = c.folder ? scratch.Join("victim") : scratch.Join("victim\\keep.txt");
        bool swapped = false;
        std::string how;
        TestClaim claim;
        claim.onStep = [&](TestClaim::Step step) {
            if (step != TestClaim::kListed || swapped)
                return;
            swapped = true;
            if (c.folder) {
                EXPECT_TRUE(RemoveDirectoryA(entry.c_str()));
                EXPECT_TRUE(testwin::MakeFolderLink(scratch.Path(), entry, target, &how));
            } else {
                EXPECT_TRUE(DeleteFileA(entry.c_str()));
                EXPECT_TRUE(testwin::MakeFileLink(scratch.Path(), entry, target, &how));
            }
        };
        RCTreeClaim::Result result = claim.ClaimResult(top);
        if (result == RCTreeClaim::kDone)
            result = claim.DeleteResult();
        EXPECT_TRUE(swapped);
        EXPECT_EQ(result, RCTreeClaim::kRefused) << how;
        std::string content;
        EXPECT_TRUE(TestFolder::ReadFile(scratch.Join("victim\\keep.txt"), &content) && content == "keep") << how;
        EXPECT_TRUE(Exists(top + "\\a.txt"));
        EXPECT_TRUE(testwin::RemoveFolderLink(scratch.Path(), entry));
    }
}
