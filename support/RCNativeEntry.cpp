#include "support/RCNativeEntry.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "support/NativeFiles.h"

namespace {

// To delete it, to rename it, and to take read-only off and put it back; a
// folder also to list it and to open what it holds.
constexpr ACCESS_MASK kEntryAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kFolderAccess = kEntryAccess | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// The entry itself, never a link's target; synchronous, so that listing
// through the handle waits for its answer; as backup software opens, so
// that a folder's own permissions do not decide where the administrator
// who runs the installer may go.
constexpr ULONG kOptions = native::kOpenReparsePoint | native::kSynchronousIo | native::kForBackup;

// What a refusal of the system means for a claim: only use by somebody
// else passes by itself.
RCNativeEntry::Refusal Meaning(long status)
{
    switch (status) {
    case native::kSharingViolation: // open elsewhere
    case native::kDeletePending:    // being deleted by somebody else
    case native::kCannotDelete:     // a program image mapped from it
    case native::kNameCollision:    // a rename's name taken meanwhile
    case static_cast<long>(0xC0000034): // STATUS_OBJECT_NAME_NOT_FOUND: gone since the listing
    case static_cast<long>(0xC000003A): // STATUS_OBJECT_PATH_NOT_FOUND
    case static_cast<long>(0xC0000101): // STATUS_DIRECTORY_NOT_EMPTY: something new in it
    case static_cast<long>(0xC00000BA): // STATUS_FILE_IS_A_DIRECTORY: changed since the listing
    case static_cast<long>(0xC0000103): // STATUS_NOT_A_DIRECTORY
        return RCNativeEntry::kBusy;
    default:
        return RCNativeEntry::kLasting;
    }
}

bool QueryBasic(HANDLE handle, native::BasicInformation& basic)
{
    native::IoStatus io{};
    return native::Succeeded(
        NtQueryInformationFile(handle, &io, &basic, sizeof basic, native::kBasicInformation));
}

} // namespace

RCNativeEntry::~RCNativeEntry()
{
    Release();
}

bool RCNativeEntry::Refuse(long status)
{
    why_ = Meaning(status);
    return false;
}

bool RCNativeEntry::Open(void* folder, const wchar_t* name, uint32_t nameBytes, const Listed* listed)
{
    Release();
    why_ = kNoRefusal;
    const Kind expected = listed != nullptr ? Of(listed->attributes) : kNone;
    ACCESS_MASK access = kFolderAccess; // whatever it is (a file takes it as read access)
    ULONG options = kOptions;
    if (expected == kFile) {
        access = kEntryAccess;
        options |= native::kNonDirectoryFile;
    } else if (expected == kFolder) {
        options |= native::kDirectoryFile;
    }
    // Exactly that name, in exactly that folder: no path is parsed, and
    // what lies elsewhere cannot be reached from here.
    const native::Name exact{static_cast<USHORT>(nameBytes), static_cast<USHORT>(nameBytes), name};
    const native::ObjectAttributes object{sizeof(native::ObjectAttributes), folder, &exact, 0, nullptr, nullptr};
    native::IoStatus io{};
    HANDLE handle = nullptr;
    const native::Status opened = NtOpenFile(&handle, access, &object, &io, 0, options);
    if (!native::Succeeded(opened))
        return Refuse(opened);
    handle_ = handle;
    // What was opened, as the object itself says: a link only where the
    // handle is on the link (a file system that followed it gives the
    // target's attributes), and the same kind and file as listed.
    native::BasicInformation basic{};
    if (!QueryBasic(handle_, basic)) {
        Close();
        return Refuse(native::kAccessDenied);
    }
    kind_ = Of(basic.fileAttributes);
    bool same = expected == kNone || kind_ == expected;
    if (same && listed != nullptr && listed->id != 0) {
        native::InternalInformation internal{};
        same = native::Succeeded(NtQueryInformationFile(handle_, &io, &internal, sizeof internal,
                                                        native::kInternalInformation)) &&
               static_cast<uint64_t>(internal.indexNumber.QuadPart) == listed->id;
    }
    if (!same) {
        Close();
        why_ = kLasting;
        return false;
    }
    return true;
}

RCEntryHandle::Identity RCNativeEntry::Object() const
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle_ == nullptr || !GetFileInformationByHandle(handle_, &information))
        return RCEntryHandle::Identity{};
    return RCEntryHandle::Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                   information.nFileIndexLow};
}

bool RCNativeEntry::SetDisposition(bool deleteIt)
{
    native::DispositionInformation disposition{static_cast<BOOLEAN>(deleteIt ? TRUE : FALSE)};
    native::IoStatus io{};
    const native::Status status =
        NtSetInformationFile(handle_, &io, &disposition, sizeof disposition, native::kDispositionInformation);
    return native::Succeeded(status) || Refuse(status);
}

bool RCNativeEntry::SetAttributes(uint32_t attributes)
{
    // Times of 0 stay as they are; "normal" stands for none.
    native::BasicInformation basic{};
    basic.fileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    native::IoStatus io{};
    const native::Status status =
        NtSetInformationFile(handle_, &io, &basic, sizeof basic, native::kBasicInformation);
    return native::Succeeded(status) || Refuse(status);
}

bool RCNativeEntry::Mark()
{
    why_ = kNoRefusal;
    if (kind_ == kNone)
        return Refuse(native::kAccessDenied);
    if (SetDisposition(true)) {
        marked_ = true;
        return true;
    }
    // Read-only refuses the mark; a link's attributes are never changed
    // (they may be its target's). The attributes are asked now.
    native::BasicInformation basic{};
    if (kind_ == kLink || !QueryBasic(handle_, basic) || (basic.fileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
        return false; // as the first refusal said
    const uint32_t attributes = basic.fileAttributes;
    if (!SetAttributes(attributes & ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY)))
        return false;
    marked_ = SetDisposition(true);
    // Back at once, marked or not: the mark holds without it, and other
    // names of the same file keep it. Where it cannot be put back, the file
    // is not deleted: unmarked, it keeps its name (and, if the second try
    // succeeds, its attribute).
    if (SetAttributes(attributes))
        return marked_;
    // A mark that cannot be taken back now stays for Release to try again.
    Withdraw();
    SetAttributes(attributes); // once more; the refusal stands whatever it says
    why_ = kLasting;
    return false;
}

bool RCNativeEntry::Withdraw()
{
    if (!marked_)
        return true;
    if (!SetDisposition(false))
        return false;
    marked_ = false;
    return true;
}

bool RCNativeEntry::Rename(void* folder, const wchar_t* name, uint32_t nameBytes)
{
    why_ = kNoRefusal;
    // The record, then the name right after its length.
    constexpr size_t kNameAt = offsetof(native::RenameInformation, fileNameLength) + sizeof(ULONG);
    const size_t size = kNameAt + nameBytes;
    std::unique_ptr<uint8_t[]> record(new uint8_t[size + sizeof(native::RenameInformation)]());
    native::RenameInformation head{};
    head.replaceIfExists = FALSE;
    head.rootDirectory = folder;
    head.fileNameLength = nameBytes;
    std::memcpy(record.get(), &head, kNameAt);
    std::memcpy(record.get() + kNameAt, name, nameBytes);
    native::IoStatus io{};
    const native::Status status = NtSetInformationFile(handle_, &io, record.get(), static_cast<ULONG>(size),
                                                       native::kRenameInformation);
    if (native::Succeeded(status))
        return true;
    // A folder with anything below it open is refused as access denied.
    return Refuse(status == native::kAccessDenied ? native::kSharingViolation : status);
}

bool RCNativeEntry::Release()
{
    // A mark that cannot be taken back is tried once more; failing that,
    // the entry goes at its close, and the answer says so.
    const bool kept = Withdraw() || Withdraw();
    Close();
    return kept;
}

bool RCNativeEntry::Close()
{
    const bool closed = handle_ == nullptr || CloseHandle(handle_) != 0;
    handle_ = nullptr;
    kind_ = kNone;
    marked_ = false;
    return closed;
}
