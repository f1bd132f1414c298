// EntryKind: what a file-system entry is, as the attributes of the object
// that was opened (or that a listing showed) say: a junction or symbolic
// link (to a file or a folder) whatever else it is, a plain folder, or a
// plain file. RCEntryHandle (by path) and RCNativeEntry (by name relative
// to a held folder) both tell their entries this way.
#pragma once
#include <cstdint>

struct EntryKind {
    enum Kind : int32_t {
        kNone = 0,   // nothing held
        kFile = 1,   // a plain file
        kFolder = 2, // a plain folder
        kLink = 3,   // a junction or symbolic link, to a file or a folder
    };
    // The kind that FILE_ATTRIBUTE_* attributes give.
    static Kind Of(uint32_t attributes)
    {
        constexpr uint32_t kDirectory = 0x10;     // FILE_ATTRIBUTE_DIRECTORY
        constexpr uint32_t kReparsePoint = 0x400; // FILE_ATTRIBUTE_REPARSE_POINT
        if ((attributes & kReparsePoint) != 0)
            return kLink;
        return (attributes & kDirectory) != 0 ? kFolder : kFile;
    }
};
