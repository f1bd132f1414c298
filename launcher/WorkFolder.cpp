#include "launcher/WorkFolder.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>

#include "launcher/RunningPrograms.h"
#include "launcher/WorkFolderChain.h"
#include "payload/WorkFolderRecipe.h"
#include "support/RCAnsiStr.h"
#include "support/RCEntryHandle.h"
#include "support/RCFolderListing.h"
#include "support/RCPath.h"
#include "support/RCTreeClaim.h"
#include "support/SystemPath.h"
#include "support/WinHandle.h"

namespace {

constexpr int32_t kIdDigits = WorkFolderRecipe::kIdDigits;
// The longest name the recipe makes ("%08X", a point and a digit), set
// aside by a claim (the mark and a digit), and its terminator.
constexpr uint32_t kNameRoom = kIdDigits + 5;

// The process id that a work folder's name stands for; false for any name
// that the recipe does not make: eight upper-case hexadecimal digits,
// perhaps followed by "." and a digit from 1 to kOtherNames, and perhaps
// by the mark and digit of a tree that a claim set aside and that stayed.
bool ProcessIdOf(const char* name, uint32_t& id)
{
    id = 0;
    for (int32_t i = 0; i < kIdDigits; ++i) {
        const char c = name[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false; // the terminator too: a shorter name
        id = id * 16 + digit;
    }
    const char* rest = name + kIdDigits;
    static_assert(WorkFolderRecipe::kOtherNames <= 9, "one digit after the point");
    if (rest[0] == WorkFolderRecipe::kOtherNameMark && rest[1] >= '1' &&
        rest[1] <= static_cast<char>('0' + WorkFolderRecipe::kOtherNames))
        rest += 2;
    if (rest[0] == static_cast<char>(RCTreeClaim::kSetAsideMark) && rest[1] >= '0' && rest[1] <= '9')
        rest += 2;
    return *rest == '\0';
}

// The UTF-16 units of a name that the recipe makes (ASCII).
std::unique_ptr<wchar_t[]> Wide(const char* name, uint32_t& bytes)
{
    std::unique_ptr<wchar_t[]> wide = SystemPath::Widen(name);
    bytes = static_cast<uint32_t>(std::wcslen(wide.get()) * sizeof(wchar_t));
    return wide;
}

// Whether a process of that id runs now. Only a process that is certainly
// gone counts as gone: Windows answers an id that no process has with
// ERROR_INVALID_PARAMETER; a process that runs under another account may
// refuse to be opened (access denied), and it runs all the same. One that
// has ended but is still held open somewhere reports its exit code, and its
// folder is stale; one that ended with the code STILL_ACTIVE (259) is taken
// for a running one, which only leaves a folder in place.
bool ProcessRuns(uint32_t id)
{
    OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!process.Valid())
        return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    return !GetExitCodeProcess(process.Get(), &code) || code == STILL_ACTIVE;
}

} // namespace

void SetToWorkFolder(RCPath& path, const char* base)
{
    if (base == nullptr)
        SetToAppDataFolder(path);
    else
        path.SetPath(base);
    for (const char* parent : WorkFolderRecipe::kParents)
        path.AppendComponent(parent);

    // Eight upper-case hexadecimal digits, zero-filled: the folder names of
    // two processes that run at once on one machine never collide.
    RCAnsiStr id;
    id.Format(WorkFolderRecipe::kIdFormat, static_cast<uint32_t>(GetCurrentProcessId()));
    path.AppendComponent(id.Text());
}

bool RemoveIfAbandoned(void* parent, const wchar_t* name, uint32_t nameBytes,
                       const RCEntryHandle::Identity* expected)
{
    RCTreeClaim claim;
    if (claim.Claim(parent, name, nameBytes, expected) != RCTreeClaim::kDone)
        return false;
    RunningPrograms programs;
    return programs.Using(claim.TopObject()) == 0 && claim.Delete() == RCTreeClaim::kDone;
}

bool MakeWorkFolder(const char* workFolder, WorkFolderChain& chain)
{
    RCAnsiStr name;
    for (char other = '0'; other <= '0' + WorkFolderRecipe::kOtherNames; ++other) {
        name.Assign(workFolder);
        // The point and one digit.
        const char suffix[] = {WorkFolderRecipe::kOtherNameMark, other, '\0'};
        if (other > '0')
            name.Append(suffix);
        const SystemPath path(name.Text());
        // What has the name already goes only when it is abandoned. The
        // folder is made new, never taken over: one that someone else made
        // meanwhile (another machine's launcher with the same id) is theirs.
        uint32_t bytes = 0;
        const char* last = std::strrchr(name.Text(), '\\');
        const std::unique_ptr<wchar_t[]> wide = Wide(last != nullptr ? last + 1 : name.Text(), bytes);
        if (path.Attributes() != INVALID_FILE_ATTRIBUTES &&
            !RemoveIfAbandoned(chain.HeldParent(), wide.get(), bytes, nullptr))
            continue;
        if (path.MakeFolder() && chain.HoldWorkFolder(name.Text()))
            return true;
    }
    return false;
}

void RemoveStaleWorkFolders(const char* workFolder)
{
    RCPath parent(workFolder);
    parent.RemoveLast();
    // The parent is held while its entries are removed: a real folder, and
    // not swapped for a link meanwhile, so that no folder elsewhere that
    // happens to have such a name is ever removed. Its names are listed as
    // the file system keeps them: one that only a code page's conversion
    // makes look like a work folder's is none.
    RCEntryHandle held;
    RCFolderListing entries;
    if (!held.Open(parent.Text(), RCEntryHandle::kHold) || held.GetKind() != RCEntryHandle::kFolder ||
        !entries.Read(held.Native()))
        return;
    const uint32_t own = static_cast<uint32_t>(GetCurrentProcessId());
    const uint32_t volume = held.Object().volume;
    RCFolderListing::Entry entry;
    while (entries.Next(entry)) {
        // The recipe's names are short, and ASCII: '?' stands in for
        // anything else, which ProcessIdOf refuses as it does the name.
        char name[kNameRoom];
        const uint32_t units = entry.nameBytes / sizeof(wchar_t);
        if (units >= kNameRoom)
            continue;
        for (uint32_t i = 0; i < units; ++i)
            name[i] = entry.name[i] > 0 && entry.name[i] < 0x80 ? static_cast<char>(entry.name[i]) : '?';
        name[units] = '\0';
        uint32_t id = 0;
        // Folders only: a link is not a work folder, and is not followed.
        if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                FILE_ATTRIBUTE_DIRECTORY ||
            !ProcessIdOf(name, id) || id == own || ProcessRuns(id))
            continue;
        // Only the folder listed: the same file id, where the file system
        // gives one, on the parent's volume.
        const RCEntryHandle::Identity listed{volume, static_cast<uint32_t>(entry.id >> 32),
                                             static_cast<uint32_t>(entry.id)};
        RemoveIfAbandoned(held.Native(), entry.name, entry.nameBytes, entry.id != 0 ? &listed : nullptr);
        // what stays, stays
    }
}
