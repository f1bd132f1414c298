#include "support/RCTreeClaim.h"

#include <windows.h>

#include <memory>

#include "support/FileSystem.h"
#include "support/RCFolderListing.h"
#include "support/SystemPath.h"

RCTreeClaim::RCTreeClaim() = default;

RCTreeClaim::~RCTreeClaim() = default;

void RCTreeClaim::Keep(RCNativeEntry* entry)
{
    std::unique_ptr<RCNativeEntry> owned(entry);
    if (whole_ && held_.Count() < kMostHeld) {
        held_.Add(owned.release());
        return;
    }
    // The tree is larger than what is held at one time: from here on each
    // entry goes back once it is proven, and so does what was held.
    whole_ = false;
    held_.Clear();
}

bool RCTreeClaim::Walk(void* folder, bool remove)
{
    RCFolderListing listing;
    if (!listing.Read(folder))
        return false;
    RCFolderListing::Entry listed;
    while (listing.Next(listed)) {
        std::unique_ptr<RCNativeEntry> entry(new RCNativeEntry);
        if (!entry->Open(folder, listed.name, listed.nameBytes, listed.attributes))
            return false;
        const bool isFolder = entry->GetKind() == RCNativeEntry::kFolder;
        // A folder's content first; the folder can be marked once it is
        // empty, after the deletion of what it held.
        if (isFolder && !Walk(entry->Native(), remove))
            return false;
        if (remove) {
            if (!entry->Mark() || !entry->Close())
                return false;
        } else {
            if (!isFolder && !entry->Mark())
                return false;
            Keep(entry.release());
        }
    }
    return true;
}

bool RCTreeClaim::Claim(const char* path)
{
    held_.Clear();
    // A real folder is claimed with its content; anything else (a file, a
    // link, whatever its target) as itself.
    const DWORD attributes = SystemPath(path).Attributes();
    const bool tree = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    whole_ = true;
    if (top_.Open(path, RCEntryHandle::kClaim) &&
        (!tree || (top_.GetKind() == RCEntryHandle::kFolder && Walk(top_.Native(), false))))
        return true;
    // Every mark taken back.
    held_.Clear();
    whole_ = false;
    top_.Close();
    return false;
}

bool RCTreeClaim::Delete()
{
    bool emptied = top_.GetKind() != RCEntryHandle::kNone;
    if (emptied && whole_) {
        // Each file and link goes as its handle closes, each folder once its
        // content has gone before it.
        for (int32_t i = 0; i < held_.Count(); ++i) {
            RCNativeEntry& entry = *held_.Item(i);
            if (entry.GetKind() == RCNativeEntry::kFolder && !entry.Mark())
                emptied = false; // something new in it; it stays, and so does the top
            entry.Close();
        }
    } else if (emptied && top_.GetKind() == RCEntryHandle::kFolder) {
        // Claimed anew on the way, each entry deleted at once.
        emptied = Walk(top_.Native(), true);
    }
    held_.Clear();
    whole_ = false;
    const bool gone = emptied && DeleteEntryRetry(top_, true);
    top_.Close();
    return gone;
}
