#include "support/RCFolderListing.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "support/NativeFiles.h"

namespace {

// Bytes asked for at a time: a few hundred names.
constexpr ULONG kBatch = 16 * 1024;
// A listed record up to its name.
constexpr uint32_t kRecordHead = offsetof(native::IdFullDirectoryInformation, fileName);
// Kept per entry: attributes, the name's length in bytes, the id in two
// halves, then the name, padded to four bytes.
constexpr uint32_t kHead = 4 * sizeof(uint32_t);

uint32_t Padded(uint32_t bytes)
{
    return (bytes + 3u) & ~3u;
}

bool IsDots(const wchar_t* name, uint32_t units)
{
    return (units == 1 || units == 2) && name[0] == L'.' && name[units - 1] == L'.';
}

// A name that an entry of a folder can have: not empty, no separator, no
// colon (which would name a stream of the entry).
bool IsEntryName(const wchar_t* name, uint32_t units)
{
    if (units == 0)
        return false;
    for (uint32_t i = 0; i < units; ++i) {
        if (name[i] == L'\\' || name[i] == L'/' || name[i] == L':' || name[i] == L'\0')
            return false;
    }
    return true;
}

} // namespace

bool RCFolderListing::Append(const void* record)
{
    const auto* listed = static_cast<const native::IdFullDirectoryInformation*>(record);
    const uint32_t bytes = listed->fileNameLength;
    const uint32_t units = bytes / sizeof(wchar_t);
    if (IsDots(listed->fileName, units))
        return true;
    if (bytes % sizeof(wchar_t) != 0 || bytes > 0xFFFFu || !IsEntryName(listed->fileName, units))
        return false;
    const uint32_t need = kHead + Padded(bytes);
    if (capacity_ - size_ < need) {
        // Doubled: the copies add up to less than the listing itself.
        uint32_t capacity = capacity_ != 0 ? capacity_ : kBatch;
        while (capacity - size_ < need)
            capacity *= 2;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
        if (size_ != 0)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    uint8_t* at = data_.get() + size_;
    const uint64_t id = static_cast<uint64_t>(listed->fileId.QuadPart);
    const uint32_t head[4] = {listed->fileAttributes, bytes, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)};
    std::memcpy(at, head, kHead);
    std::memcpy(at + kHead, listed->fileName, bytes);
    size_ += need;
    return true;
}

bool RCFolderListing::Read(void* folder)
{
    size_ = 0;
    read_ = 0;
    failed_ = 0;
    std::unique_ptr<uint8_t[]> batch(new uint8_t[kBatch]);
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        native::IoStatus io{};
        const native::Status status = NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, batch.get(),
                                                           kBatch, native::kIdFullDirectoryInformation, FALSE,
                                                           nullptr, restart);
        // The end; on the first call, an empty folder of a file system
        // that lists no "." and "..".
        if (status == native::kNoMoreFiles || (restart && status == native::kNoSuchFile))
            return true;
        if (!native::Succeeded(status)) {
            failed_ = status;
            return false;
        }
        // The records of this batch, each at the offset the one before
        // gives; the last gives 0. Every offset stays inside what came.
        for (uint32_t at = 0;;) {
            const uint32_t room = static_cast<uint32_t>(io.information);
            if (at > room || room - at < kRecordHead)
                return false;
            const auto* listed = reinterpret_cast<const native::IdFullDirectoryInformation*>(batch.get() + at);
            if (listed->fileNameLength > room - at - kRecordHead || !Append(listed))
                return false;
            if (listed->nextEntryOffset == 0)
                break;
            at += listed->nextEntryOffset;
        }
    }
}

bool RCFolderListing::Next(Entry& entry)
{
    if (read_ >= size_)
        return false;
    const uint8_t* at = data_.get() + read_;
    uint32_t head[4];
    std::memcpy(head, at, kHead);
    entry.attributes = head[0];
    entry.nameBytes = head[1];
    entry.id = (static_cast<uint64_t>(head[3]) << 32) | head[2];
    entry.name = reinterpret_cast<const wchar_t*>(at + kHead);
    read_ += kHead + Padded(head[1]);
    return true;
}
