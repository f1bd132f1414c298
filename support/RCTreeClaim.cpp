#include "support/RCTreeClaim.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <utility>

#include "support/NativeFiles.h"
#include "support/RCFolderListing.h"

namespace {

// The set-aside name: the name, the mark and one digit.
constexpr uint32_t kSetAsideUnits = 2;

// Reads the folder held by parent through a handle of its own, shared with
// everyone: a handle that has listed before may answer with that earlier
// listing (Wine keeps it, so an entry made since is missing).
bool ReadFresh(void* parent, RCFolderListing& listing)
{
    const native::Name itself{0, 0, L""};
    const native::ObjectAttributes object{sizeof(native::ObjectAttributes), parent, &itself, 0, nullptr, nullptr};
    native::IoStatus io{};
    HANDLE folder = nullptr;
    if (!native::Succeeded(NtOpenFile(&folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, &object, &io,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      native::kDirectoryFile | native::kSynchronousIo | native::kForBackup)))
        return false;
    const bool read = listing.Read(folder);
    CloseHandle(folder);
    return read;
}

RCTreeClaim::Result Meaning(RCNativeEntry::Refusal why)
{
    return why == RCNativeEntry::kBusy ? RCTreeClaim::kInUse : RCTreeClaim::kRefused;
}

} // namespace

RCTreeClaim::RCTreeClaim() = default;

RCTreeClaim::~RCTreeClaim()
{
    Reset();
}

void RCTreeClaim::Reset()
{
    held_.Clear(); // each let go, a mark taken back first
    PutBack();     // a claim let go without its deletion: the name back
    top_.Release();
    whole_ = false;
    setAside_ = false;
}

RCTreeClaim::Pass RCTreeClaim::Walk(void* folder, Mode mode, int32_t levels)
{
    RCFolderListing listing;
    if (levels > kMostLevels)
        return kLasting;
    if (!listing.Read(folder))
        return listing.FailedStatus() == native::kSharingViolation ? kBusy : kLasting;
    OnStep(kListed);
    RCFolderListing::Entry listed;
    while (listing.Next(listed)) {
        std::unique_ptr<RCNativeEntry> entry(new RCNativeEntry);
        const RCNativeEntry::Listed what{listed.attributes, listed.id};
        if (!entry->Open(folder, listed.name, listed.nameBytes, &what))
            return entry->Why() == RCNativeEntry::kBusy ? kBusy : kLasting;
        // A folder's content first; the folder can be marked once it is
        // empty, after the deletion of what it held.
        if (entry->GetKind() == EntryKind::kFolder) {
            const Pass inside = Walk(entry->Native(), mode, levels + 1);
            if (inside != kPassed)
                return inside;
        }
        if (mode == kHold) {
            if (held_.Count() >= kMostHeld)
                return kFull;
            held_.Add(entry.release()); // owned by the list from here
        } else if (mode == kCheck && entry->GetKind() != EntryKind::kFolder) {
            // Proven deletable (a program image mapped from a file refuses
            // the mark), and the mark taken back at once: no mark outlives
            // its entry's check.
            if (!entry->Mark())
                return entry->Why() == RCNativeEntry::kBusy ? kBusy : kLasting;
            if (!entry->Withdraw() && !entry->Withdraw())
                return kLasting;
        } else if (mode == kRemove) {
            // Closing a marked entry deletes it; a close that fails may
            // have left it, so the folder above is not emptied.
            if (!entry->Mark())
                return entry->Why() == RCNativeEntry::kBusy ? kBusy : kLasting;
            if (!entry->Close())
                return kLasting;
        }
    }
    return kPassed;
}

RCTreeClaim::Pass RCTreeClaim::SetAside()
{
    const uint32_t units = nameBytes_ / sizeof(wchar_t);
    name_[units] = kSetAsideMark;
    // A name that is taken (a tree set aside earlier that stayed) is passed
    // over; anything below the top that is open refuses every one.
    for (wchar_t digit = L'0'; digit <= L'9'; ++digit) {
        name_[units + 1] = digit;
        if (top_.Rename(parent_, name_.get(), nameBytes_ + kSetAsideUnits * sizeof(wchar_t))) {
            setAside_ = true;
            return kPassed;
        }
        if (top_.Why() != RCNativeEntry::kBusy)
            return kLasting;
    }
    return kBusy;
}

bool RCTreeClaim::PutBack()
{
    if (!setAside_)
        return true;
    setAside_ = !top_.Rename(parent_, name_.get(), nameBytes_);
    return !setAside_;
}

RCTreeClaim::Result RCTreeClaim::Claim(void* parent, const wchar_t* name, uint32_t nameBytes,
                                       const RCEntryHandle::Identity* expected)
{
    Reset();
    parent_ = parent;
    nameBytes_ = nameBytes;
    name_.reset(new wchar_t[nameBytes / sizeof(wchar_t) + kSetAsideUnits]);
    std::memcpy(name_.get(), name, nameBytes);
    // The top as the parent's listing shows it (a link as a link, also
    // where opening would follow it), with its file id. Gone, it is nothing
    // to wait for.
    RCFolderListing siblings;
    if (!ReadFresh(parent, siblings))
        return kRefused;
    RCFolderListing::Entry entry{};
    bool found = false;
    while (!found && siblings.Next(entry))
        found = entry.nameBytes == nameBytes && std::memcmp(entry.name, name, nameBytes) == 0;
    if (!found)
        return kRefused;
    const RCNativeEntry::Listed listed{entry.attributes, entry.id};
    if (!top_.Open(parent, name, nameBytes, &listed))
        return Meaning(top_.Why());
    if (expected != nullptr && !(top_.Object() == *expected)) {
        top_.Close();
        return kRefused;
    }
    whole_ = true;
    if (top_.GetKind() != EntryKind::kFolder)
        return kDone;
    Pass pass = Walk(top_.Native(), kHold, 0);
    if (pass == kPassed)
        return kDone;
    held_.Clear();
    whole_ = false;
    if (pass == kFull) {
        // Too large to hold: set aside first, so that whatever opens it by
        // its name from now on fails, then proven entry by entry (where
        // the rename does not fail for what is open below, as on Wine,
        // the walk finds it).
        pass = SetAside();
        if (pass == kPassed) {
            pass = Walk(top_.Native(), kCheck, 0);
            if (pass == kPassed)
                return kDone;
        }
            // A tree that cannot get its name back is nothing to wait for.
        if (!PutBack())
            pass = kLasting;
    }
    top_.Close();
    return pass == kBusy ? kInUse : kRefused;
}

RCTreeClaim::Result RCTreeClaim::DeleteHeld()
{
    // The decision: every file and link marked, or none.
    const int32_t count = held_.Count();
    for (int32_t i = 0; i <= count; ++i) {
        RCNativeEntry& entry = i < count ? *held_.Item(i) : top_;
        if (entry.GetKind() == EntryKind::kFolder || entry.Mark())
            continue;
        Result result = Meaning(entry.Why());
        for (int32_t j = 0; j <= i; ++j) {
            RCNativeEntry& marked = j < count ? *held_.Item(j) : top_;
            if (!marked.Withdraw() && !marked.Withdraw())
                result = kRefused; // it goes at its release
        }
        return result;
    }
    // Each file and link goes as its handle closes, each folder once its
    // content has gone before it, the top last.
    bool emptied = true;
    for (int32_t i = 0; i < count; ++i) {
        RCNativeEntry& entry = *held_.Item(i);
        if (entry.GetKind() == EntryKind::kFolder && !entry.Mark())
            emptied = false; // something new in it; it stays, and so does the top
        if (!entry.Close())
            emptied = false;
    }
    if (top_.GetKind() == EntryKind::kFolder && (!emptied || !top_.Mark()))
        return kInUse;
    return top_.Close() ? kDone : kRefused;
}

RCTreeClaim::Result RCTreeClaim::Delete()
{
    if (top_.GetKind() == EntryKind::kNone)
        return kRefused;
    OnStep(kDecided);
    Result result = kRefused;
    if (whole_) {
        result = DeleteHeld();
    } else {
        // Claimed anew under the set-aside name, each entry deleted at once;
        // what cannot go stays under that name.
        setAside_ = false;
        if (Walk(top_.Native(), kRemove, 0) == kPassed && top_.Mark())
            result = top_.Close() ? kDone : kRefused;
    }
    Reset();
    return result;
}
