// RCNativeEntry: one entry of a folder tree held for its removal, opened by
// its exact name relative to the folder that holds it (itself held), never
// through a path rebuilt as text: whatever names a listing shows, only
// what lies in that folder is ever opened, and a name is never converted
// through a code page on the way.
//
// The handle shares nothing: opening fails while anybody has the entry open
// with data or delete access (a file read or written, a program's current
// folder; on a network share, on any machine that uses it), and nobody can
// open, rename or delete it while it is held. It is opened as itself, never
// followed: a junction or symbolic link is held, and deleted, as the link.
// What was opened is compared with what the listing showed, every time:
// the same kind (a file is no folder, a plain entry no link) and, where
// the file system gives ids, the same file. An entry swapped between the
// listing and the open (for a link, say, that a file system follows when
// opening, as Wine does with links made on the Linux side) is refused, so
// a deletion through the handle never reaches anything outside.
//
// Nothing is marked by opening. A mark asks for the entry's deletion when
// it is closed; held marked, it can still be taken back. Let go without a
// mark (Release, or going out of scope), the entry stays as it was.
#pragma once
#include <cstdint>

#include "support/EntryKind.h"
#include "support/RCEntryHandle.h"

class RCNativeEntry : public EntryKind {
public:
    // Why an entry could not be opened or marked.
    enum Refusal : int32_t {
        kNoRefusal = 0,
        kBusy = 1,     // in use now: shared with somebody, a deletion pending,
                       // a program image mapped from it, gone or changed since
                       // the listing; may pass later
        kLasting = 2,  // waiting changes nothing: access denied, a link that
                       // cannot be held as itself, another object than the
                       // one listed, a refused attribute change
    };
    // What a listing showed of the entry.
    struct Listed {
        uint32_t attributes; // FILE_ATTRIBUTE_*
        uint64_t id;         // 0: the file system gave none
    };

    RCNativeEntry() = default;
    ~RCNativeEntry();
    RCNativeEntry(const RCNativeEntry&) = delete;
    RCNativeEntry& operator=(const RCNativeEntry&) = delete;

    // Opens the entry of that name (UTF-16 units, not terminated) in the
    // folder held by folder. With listed, as what the listing showed, and
    // only if the opened object is that (see above); without, as whatever
    // it is (a link as itself). False, holding nothing, when it cannot be
    // opened or is not what was listed: Why() tells which kind of refusal.
    bool Open(void* folder, const wchar_t* name, uint32_t nameBytes, const Listed* listed);

    Kind GetKind() const { return kind_; }
    // The Windows handle, for opening and listing below a folder.
    void* Native() const { return handle_; }
    // Which object is held (all zero when it cannot tell).
    RCEntryHandle::Identity Object() const;
    // Why the last Open or Mark failed.
    Refusal Why() const { return why_; }

    // Marks the entry for deletion at its close. A read-only entry is made
    // writable for the mark and read-only again at once: marked, it goes
    // all the same, and a file with further names (hard links elsewhere)
    // keeps its attribute under those. When the attribute cannot be put
    // back, the mark is taken back and Mark fails (kLasting): the file
    // stays. A folder is marked once it is empty. False, with the entry
    // unmarked, when the file system refuses (kBusy: a program image mapped
    // from it, a folder that is not empty; kLasting otherwise).
    bool Mark();
    // Takes a mark back. False when the system refuses: the entry then
    // stays marked and goes at its close.
    bool Withdraw();
    // Renames the held entry to name (UTF-16 units, not terminated) in the
    // folder held by folder, which must be the folder that holds it; never
    // replaces anything. False, with the name unchanged, when that fails
    // (Why: kBusy when something below a folder is open or the name is
    // taken, kLasting otherwise).
    bool Rename(void* folder, const wchar_t* name, uint32_t nameBytes);
    // Lets the entry go unchanged: a mark is taken back first. False when
    // that fails; the entry is then let go all the same, and goes.
    bool Release();
    // Lets the entry go: a marked one is deleted now (nobody else has it
    // open). False when closing failed.
    bool Close();

private:
    bool Refuse(long status);
    bool SetDisposition(bool deleteIt);
    bool SetAttributes(uint32_t attributes);

    void* handle_ = nullptr; // a Windows HANDLE; null: none
    Kind kind_ = kNone;
    bool marked_ = false;
    Refusal why_ = kNoRefusal;
};
