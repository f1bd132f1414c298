// RCTreeClaim: a folder tree claimed whole for its removal, so that nothing
// in use is deleted, no folder is half-deleted because of use, and nothing
// outside the tree is ever touched.
//
// The top is opened by its path; everything below it is reached only
// through the folders held on the way down: listed through the folder's
// handle with the names exactly as the file system keeps them, and opened
// by such a name relative to that handle (support/RCNativeEntry.h), never
// through a path rebuilt as text. A name that a code page would turn into
// a separator or into another name is never converted at all.
//
// Every entry is opened by a handle that shares nothing: the claim fails
// while anything in the tree is open anywhere (a file being read, a
// program's current folder, a launcher's hold on its work folder; on a
// network share, on any machine that uses it). Every file and link is
// marked for deletion as it is claimed, which proves that the file system
// will delete it (a program image mapped from it refuses); a refusal takes
// back every mark. Links are claimed and deleted as links, never followed.
//
// Handles held at one time are bounded: a tree of up to kMostHeld entries
// is held whole, marked, from the claim to the deletion, and nobody can
// open any of it in between. A larger one is claimed entry by entry, each
// let go again once it is proven free and deletable; the deletion then
// walks the tree again from the held top and deletes what it claims anew.
// Between the two walks a program that starts to use an entry makes the
// deletion stop there: what is deleted by then stays deleted.
#pragma once
#include <cstdint>

#include "support/RCEntryHandle.h"
#include "support/RCList.h"
#include "support/RCNativeEntry.h"

class RCTreeClaim {
public:
    // Entries held at one time, at most, besides the folders of the walk's
    // current branch: a few thousand, well inside every Windows' limits.
    static constexpr int32_t kMostHeld = 2048;

    RCTreeClaim();
    ~RCTreeClaim();
    RCTreeClaim(const RCTreeClaim&) = delete;
    RCTreeClaim& operator=(const RCTreeClaim&) = delete;

    // Claims path: a folder with everything in it, or a file or a link as
    // itself. False, holding nothing and having changed nothing, as soon as
    // one entry cannot be claimed or marked, or a folder cannot be listed
    // (a path that does not exist included).
    bool Claim(const char* path);
    // The claimed top entry (after a successful Claim): which object it
    // is, and its kind.
    const RCEntryHandle& Top() const { return top_; }
    // Whether the whole tree is held (it has at most kMostHeld entries).
    bool HeldWhole() const { return whole_; }
    // Deletes what is claimed: every file and link, and each folder once
    // its content is gone, the top last. True when the top entry is gone.
    // Whatever the result, nothing is held afterwards.
    bool Delete();

private:
    // Claims (or, with remove, deletes) everything in the held folder.
    bool Walk(void* folder, bool remove);
    // Keeps a claimed entry held while the tree fits, else lets it go.
    void Keep(RCNativeEntry* entry);

    RCEntryHandle top_;
    // While the whole tree fits: in the order claimed, each folder after
    // its content.
    RCList<RCNativeEntry> held_;
    bool whole_ = false;
};
