#include "support/RCNativeEntry.h"

#include <windows.h>

#include "support/NativeFiles.h"

namespace {

// To delete it, and to take read-only off and put it back; a folder also
// to list it and to open what it holds.
constexpr ACCESS_MASK kEntryAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kFolderAccess = kEntryAccess | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// The entry itself, never a link's target; synchronous, so that listing
// through the handle waits for its answer; as backup software opens, so
// that a folder's own permissions do not decide where the administrator
// who runs the installer may go.
constexpr ULONG kOptions = native::kOpenReparsePoint | native::kSynchronousIo | native::kForBackup;

bool IsLink(uint32_t attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

RCNativeEntry::~RCNativeEntry()
{
    Release();
}

bool RCNativeEntry::Open(void* folder, const wchar_t* name, uint32_t nameBytes, uint32_t listedAttributes)
{
    Release();
    Kind kind = kFile;
    ACCESS_MASK access = kEntryAccess;
    ULONG options = kOptions | native::kNonDirectoryFile;
    if (IsLink(listedAttributes)) {
        kind = kLink;
        options = kOptions;
    } else if ((listedAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = kFolder;
        access = kFolderAccess;
        options = kOptions | native::kDirectoryFile;
    }
    // Exactly that name, in exactly that folder: no path is parsed, and
    // what lies elsewhere cannot be reached from here.
    const native::Name exact{static_cast<USHORT>(nameBytes), static_cast<USHORT>(nameBytes), name};
    const native::ObjectAttributes object{sizeof(native::ObjectAttributes), folder, &exact, 0, nullptr, nullptr};
    native::IoStatus io{};
    HANDLE handle = nullptr;
    if (!native::Succeeded(NtOpenFile(&handle, access, &object, &io, 0, options)))
        return false;
    handle_ = handle;
    kind_ = kind;
    attributes_ = listedAttributes;
    if (kind == kLink) {
        // Held as the link only where the handle says it is on the link:
        // a file system that followed it gives the target's attributes.
        native::BasicInformation basic{};
        if (!native::Succeeded(NtQueryInformationFile(handle_, &io, &basic, sizeof basic,
                                                      native::kBasicInformation)) ||
            !IsLink(basic.fileAttributes)) {
            Release();
            return false;
        }
    }
    return true;
}

bool RCNativeEntry::SetDisposition(bool deleteIt)
{
    native::DispositionInformation disposition{static_cast<BOOLEAN>(deleteIt ? TRUE : FALSE)};
    native::IoStatus io{};
    return native::Succeeded(NtSetInformationFile(handle_, &io, &disposition, sizeof disposition,
                                                  native::kDispositionInformation));
}

bool RCNativeEntry::SetAttributes(uint32_t attributes)
{
    // Times of 0 stay as they are; "normal" stands for none.
    native::BasicInformation basic{};
    basic.fileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    native::IoStatus io{};
    return native::Succeeded(NtSetInformationFile(handle_, &io, &basic, sizeof basic, native::kBasicInformation));
}

bool RCNativeEntry::Mark()
{
    if (kind_ == kNone)
        return false;
    if (SetDisposition(true)) {
        marked_ = true;
        return true;
    }
    // Read-only refuses the mark; a link's attributes are never changed
    // (they may be its target's). What the listing showed may be old: the
    // attributes are asked now.
    native::BasicInformation basic{};
    native::IoStatus io{};
    if (kind_ == kLink ||
        !native::Succeeded(NtQueryInformationFile(handle_, &io, &basic, sizeof basic, native::kBasicInformation)) ||
        (basic.fileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
        return false;
    attributes_ = basic.fileAttributes;
    if (!SetAttributes(attributes_ & ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY)))
        return false;
    marked_ = SetDisposition(true);
    // Back at once, marked or not: the mark holds without it, and other
    // names of the same file keep it.
    SetAttributes(attributes_);
    return marked_;
}

void RCNativeEntry::Release()
{
    // Taking a mark back through the handle that set it is never refused
    // by the file system.
    if (marked_)
        SetDisposition(false);
    Close();
}

bool RCNativeEntry::Close()
{
    const bool closed = handle_ == nullptr || CloseHandle(handle_) != 0;
    handle_ = nullptr;
    kind_ = kNone;
    marked_ = false;
    return closed;
}
