// RCTreeClaim against the real Windows functions (under Wine in CI): a tree
// is deleted whole, through the handles that claimed it, or not at all.
// Every tree lies in a scratch folder of its own on C:.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "support/NativeFiles.h"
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

    RCTreeClaim claim;
    const TreeSnapshot before(top);
    if (!claim.Claim(top.c_str()) && linked) {
        // Wine follows a link made on the Linux side when opening it: it
        // cannot be held as itself, and so nothing of the tree goes.
        EXPECT_EQ(TreeSnapshot(top).ChangesSince(before), "") << how;
        EXPECT_TRUE(testwin::RemoveFolderLink(scratch.Path(), top + "\\link"));
        ASSERT_TRUE(claim.Claim(top.c_str()));
    }
    EXPECT_EQ(claim.Top().GetKind(), RCEntryHandle::kFolder);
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

        RCTreeClaim claim;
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

    RCTreeClaim claim;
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

    RCTreeClaim claim;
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

LONG WINAPI RefusingSetInformation(HANDLE handle, native::IoStatus* io, void* information, ULONG length,
                                   native::InformationClass kind)
{
    if (kind == native::kDispositionInformation && static_cast<native::DispositionInformation*>(information)->deleteFile &&
        refuseMarkIn > 0 && --refuseMarkIn == 0)
        return native::kCannotDelete;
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

// A mark refused halfway through the claim (a program image mapped from one
// file, say) takes back every other: nothing of the tree is deleted, and
// every file keeps its attributes. The same for a tree held whole and for
// one larger than what is held at one time, whose entries are proven one
// by one and let go again.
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
        for (int32_t i = 0; i < c.files; ++i)
            ASSERT_TRUE(scratch.WriteFile("tree\\many\\f" + std::to_string(i), ""));
        const TreeSnapshot before(top);

        RCTreeClaim claim;
        refuseMarkIn = 3 + c.files;
        EXPECT_FALSE(claim.Claim(top.c_str()));
        EXPECT_EQ(refuseMarkIn, 0) << "the refusal did not come";
        refuseMarkIn = 0;
        EXPECT_FALSE(claim.Delete());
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
    RCTreeClaim claim;
    refuseMarkIn = 3;
    EXPECT_FALSE(claim.Claim(top.c_str()));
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
        RCTreeClaim claim;
        EXPECT_FALSE(claim.Claim(top.c_str()));
        EXPECT_FALSE(claim.Delete());
    }
    EXPECT_EQ(count(), 30300);
    RCTreeClaim claim;
    ASSERT_TRUE(claim.Claim(top.c_str()));
    EXPECT_FALSE(claim.HeldWhole());
    EXPECT_TRUE(claim.Delete());
    EXPECT_FALSE(Exists(top));
}

// What is not a real folder is claimed and deleted as itself: a file, a
// read-only file, a link to a folder (never its target); a path with
// nothing at it cannot be claimed.
TEST(TreeClaim, AFileOrALinkIsClaimedAsItself)
{
    TestFolder scratch("claim-itself");
    ASSERT_TRUE(scratch.WriteFile("file.txt", "f"));
    ASSERT_TRUE(scratch.WriteFile("read-only.txt", "r"));
    ASSERT_TRUE(SetFileAttributesA(scratch.Join("read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const char* name : {"file.txt", "read-only.txt"}) {
        SCOPED_TRACE(name);
        RCTreeClaim claim;
        ASSERT_TRUE(claim.Claim(scratch.Join(name).c_str()));
        EXPECT_EQ(claim.Top().GetKind(), RCEntryHandle::kFile);
        EXPECT_TRUE(claim.Delete());
        EXPECT_FALSE(Exists(scratch.Join(name)));
    }
    RCTreeClaim missing;
    EXPECT_FALSE(missing.Claim(scratch.Join("missing").c_str()));

    ASSERT_TRUE(scratch.WriteFile("target\\keep.txt", "keep"));
    std::string how;
    if (!testwin::MakeFolderLink(scratch.Path(), scratch.Join("link"), scratch.Join("target"), &how))
        return;
    RCTreeClaim link;
    ASSERT_TRUE(link.Claim(scratch.Join("link").c_str()));
    EXPECT_EQ(link.Top().GetKind(), RCEntryHandle::kLink);
    link.Delete(); // Wine cannot remove a link made on the Linux side
    EXPECT_TRUE(Exists(scratch.Join("target\\keep.txt"))) << how;
    if (Exists(scratch.Join("link"))) {
        EXPECT_TRUE(testwin::RemoveFolderLink(scratch.Path(), scratch.Join("link")));
    }
}
