// RCNativeEntry: one entry of a folder tree held for its removal, opened by
// its exact name relative to the folder that holds it (itself held), never
// through a path rebuilt as text: whatever names a listing shows, only
// what lies in that folder is ever opened, and a name is never converted
// through a code page on the way.
//
// The handle shares nothing: opening fails while anybody has the entry open
// with data or delete access (a file read or written, a program's current
// folder; on a network share, on any machine that uses it), and nobody can
// open it while it is held. It is opened as itself, never followed: a
// junction or symbolic link is held, and deleted, as the link.
//
// A mark asks for the entry's deletion when it is let go; held marked, it
// can still be taken back. Released (Release, or going out of scope), the
// entry stays as it was; only Close lets a marked entry go.
#pragma once
#include <cstdint>

class RCNativeEntry {
public:
    enum Kind : int32_t {
        kNone = 0,   // nothing held
        kFile = 1,   // a plain file
        kFolder = 2, // a plain folder, held with the right to list it
        kLink = 3,   // a junction or symbolic link, held as itself
    };

    RCNativeEntry() = default;
    ~RCNativeEntry();
    RCNativeEntry(const RCNativeEntry&) = delete;
    RCNativeEntry& operator=(const RCNativeEntry&) = delete;

    // Opens the entry of that name (UTF-16 units as a listing of the folder
    // gave them) in the folder held by folder, as the kind the listing's
    // attributes say. False, holding nothing, when it cannot be opened
    // (in use, gone, of another kind by now), and for a link that opening
    // followed (a file system that does that would let a deletion through
    // the handle reach the link's target).
    bool Open(void* folder, const wchar_t* name, uint32_t nameBytes, uint32_t listedAttributes);

    Kind GetKind() const { return kind_; }
    // The Windows handle, for opening and listing below a folder.
    void* Native() const { return handle_; }

    // Marks the entry for deletion at its close. A read-only entry is made
    // writable for the mark and read-only again at once: marked, it goes
    // all the same, and a file with further names (hard links elsewhere)
    // keeps its attribute under those. A folder is marked once it is
    // empty. False, with the entry as it was, when the file system refuses
    // (a program image mapped from it, a folder that is not empty).
    bool Mark();
    // Lets the entry go unchanged: a mark is taken back first.
    void Release();
    // Lets the entry go: a marked one is deleted now (nobody else has it
    // open). False when closing failed.
    bool Close();

private:
    bool SetDisposition(bool deleteIt);
    bool SetAttributes(uint32_t attributes);

    void* handle_ = nullptr; // a Windows HANDLE; null: none
    Kind kind_ = kNone;
    uint32_t attributes_ = 0;
    bool marked_ = false;
};
