// RCTreeClaim: a folder tree claimed for its removal, so that nothing in use
// is deleted, nothing outside the tree is ever touched, and what anyone can
// reach by the tree's name is deleted whole or not at all.
//
// Everything is reached from a folder that the caller holds: the top is
// opened by its name relative to that held parent, everything below it
// through the folders held on the way down, listed through the folder's
// handle with the names exactly as the file system keeps them and opened
// by such a name relative to that handle (support/RCNativeEntry.h), never
// through a path rebuilt as text. Every opened entry is compared with what
// its listing showed (kind and file id), the top with what the parent's
// listing shows of it and with the identity that the caller expects.
//
// Every entry is opened by a handle that shares nothing: the claim fails
// while anything in the tree is open anywhere (a file being read, a
// program's current folder, a launcher's hold on its work folder; on a
// network share, on any machine that uses it). A claim leaves no mark: a
// claim that is never completed (the program killed, memory run out)
// leaves every entry as it was, but for the one entry of a set-aside tree
// whose check (below) it was killed in. Links are claimed and deleted as links,
// never followed.
//
// Handles held at one time are bounded:
// - A tree of up to kMostHeld entries is held whole from the claim to the
//   deletion: nobody can open any of it in between. Delete marks every
//   file and link (a refusal, such as a program image mapped from a file,
//   takes back every mark and keeps the tree), then lets each go, each
//   folder marked once its content has gone. An entry that somebody adds
//   to a held folder after the decision stays, with the folders above it.
// - A larger tree is first set aside: the top is renamed, inside the same
//   parent, to its name followed by "~" and a digit (kSetAsideMark), so
//   that from then on nothing reaches it by its name; on Windows that
//   rename also fails while anything below the top is open. Then every
//   entry is claimed, each file and link marked and its mark taken back at
//   once (which proves that it can be deleted), and let go again, holding
//   one folder per level; a refusal, or letting the claim go without Delete, renames
//   the tree back. Delete walks it again under
//   the new name and deletes what it claims anew. A program that finds the
//   tree under its new name and opens an entry before Delete reaches it
//   stops the deletion there: the rest stays under the new name, for a
//   later sweep.
//
// A claim or deletion that fails says whether waiting can change that:
// only an entry open elsewhere, a deletion already pending, a program
// image mapped from a file, or the tree changing meanwhile pass by
// themselves (kInUse); a link that cannot be held as itself, an entry that
// is not what was listed, access denied, a name that cannot be held, a
// tree deeper than kMostLevels, or a top that is not the expected one do
// not (kRefused).
#pragma once
#include <cstdint>
#include <memory>

#include "support/EntryKind.h"
#include "support/RCEntryHandle.h"
#include "support/RCList.h"
#include "support/RCNativeEntry.h"

class RCTreeClaim {
public:
    // Entries held at one time, at most, besides the folders of the walk's
    // current branch: a few thousand, well inside every Windows' limits.
    static constexpr int32_t kMostHeld = 4096;
    // Levels below the top, at most: far more than any path that Windows
    // programs can name, few enough for the walk's stack. A deeper tree
    // (only opening relative to a held folder makes one) is not claimed.
    static constexpr int32_t kMostLevels = 1000;
    // What follows a set-aside tree's name, before one digit.
    static constexpr wchar_t kSetAsideMark = L'~';

    enum Result : int32_t {
        kDone = 0,    // claimed; of Delete: the tree is gone
        kInUse = 1,   // kept: in use now; worth trying again later
        kRefused = 2, // kept: waiting changes nothing (see above)
    };

    RCTreeClaim();
    virtual ~RCTreeClaim();
    RCTreeClaim(const RCTreeClaim&) = delete;
    RCTreeClaim& operator=(const RCTreeClaim&) = delete;

    // Claims the entry of that name (UTF-16 units, not terminated) in the
    // folder held by parent (a Windows handle that the caller keeps open
    // until Delete has returned): a folder with everything in it, or a
    // file or a link as itself. With expected, only when the top is that
    // object. Anything that failed leaves nothing held and nothing marked,
    // the tree under its name.
    Result Claim(void* parent, const wchar_t* name, uint32_t nameBytes, const RCEntryHandle::Identity* expected);
    // The claimed top entry (after a successful Claim): its kind, and which
    // object it is.
    EntryKind::Kind TopKind() const { return top_.GetKind(); }
    RCEntryHandle::Identity TopObject() const { return top_.Object(); }
    // Whether the whole tree is held (it has at most kMostHeld entries);
    // otherwise it has been set aside under another name.
    bool HeldWhole() const { return whole_; }
    // Deletes what is claimed (see above). kInUse when nothing went, or
    // only what was added after the decision stays; kRefused when an
    // entry could not be claimed anew under the set-aside name, or a mark
    // could not be taken back (that entry goes all the same). Whatever the
    // result, nothing is held afterwards.
    Result Delete();

protected:
    // Where a test may step in: after a folder has been listed and before
    // any of its entries is opened; and once the decision is made, before
    // anything is marked.
    enum Step : int32_t { kListed = 0, kDecided = 1 };
    virtual void OnStep(Step) {}

private:
    enum Mode : int32_t { kHold, kCheck, kRemove };
    // Claims (held, only checked, or deleted) everything in the held
    // folder, which lies levels below the top. kFull: kHold went past
    // kMostHeld.
    enum Pass : int32_t { kPassed, kBusy, kLasting, kFull };
    Pass Walk(void* folder, Mode mode, int32_t levels);
    // Renames the top to the set-aside name or back.
    Pass SetAside();
    bool PutBack();
    Result DeleteHeld();
    void Reset();

    RCNativeEntry top_;
    // While the whole tree fits: in the order claimed, each folder after
    // its content.
    RCList<RCNativeEntry> held_;
    bool whole_ = false;
    bool setAside_ = false;
    void* parent_ = nullptr;
    std::unique_ptr<wchar_t[]> name_; // the top's own name, then the set-aside one
    uint32_t nameBytes_ = 0;
};
