// RCFolderListing: the entries of a folder that is held open, read whole
// through its handle, each with its name exactly as the file system keeps
// it (UTF-16, never converted to a code page: no best fit, no default
// character), the attributes the listing shows and the file's id on its
// volume. "." and ".." are left out; a file system that lists neither
// (FAT, some network redirectors) answers an empty folder's first listing
// with "no such file", which is read as the empty folder it is. Read whole
// before anything is done with the entries, so that deleting them does not
// disturb the listing.
#pragma once
#include <cstdint>
#include <memory>

class RCFolderListing {
public:
    struct Entry {
        const wchar_t* name; // not terminated
        uint32_t nameBytes;
        uint32_t attributes; // FILE_ATTRIBUTE_* as listed
        uint64_t id;         // the file's id as listed (FILE_INTERNAL_INFORMATION's); 0: none given
    };

    RCFolderListing() = default;
    RCFolderListing(const RCFolderListing&) = delete;
    RCFolderListing& operator=(const RCFolderListing&) = delete;

    // Lists the folder held by folder (a Windows handle with list access).
    // False when it cannot be listed, or when a name is one that no entry
    // of a folder can have (a separator, a stream's colon, empty): a file
    // system that shows such a name is not one whose names can be trusted.
    bool Read(void* folder);
    // The system's answer to the listing call that failed Read (0 when a
    // name was refused or memory ran out).
    long FailedStatus() const { return failed_; }

    // The entries, in the order the file system gave them; Next is false
    // after the last.
    bool Next(Entry& entry);

private:
    bool Append(const void* record); // one listed record
    std::unique_ptr<uint8_t[]> data_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    uint32_t read_ = 0;
    long failed_ = 0;
};
