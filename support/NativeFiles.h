// The native file calls of ntdll that the removal of a tree uses: opening
// an entry by its exact UTF-16 name relative to a folder that is held open,
// listing a held folder in UTF-16, and questions, marks and renames
// through a handle. Every Windows of the NT family has them, Windows XP
// included (FileDispositionInformation marks for deletion there as on
// every later version). The stub binds them after start-up (launcher/LateImports.cpp);
// everything else links ntdll's import library.
//
// Only the few records and codes used are declared, under names of their
// own, so that nothing clashes with the system headers.
#pragma once
#include <windows.h>

#include <cstdint>

namespace native {

using Status = LONG; // NTSTATUS

constexpr Status kSuccess = 0;
constexpr Status kNoMoreFiles = static_cast<Status>(0x80000006);   // STATUS_NO_MORE_FILES
constexpr Status kCannotDelete = static_cast<Status>(0xC0000121);  // STATUS_CANNOT_DELETE
constexpr Status kAccessDenied = static_cast<Status>(0xC0000022);  // STATUS_ACCESS_DENIED
constexpr Status kNoSuchFile = static_cast<Status>(0xC000000F);    // STATUS_NO_SUCH_FILE
constexpr Status kNameCollision = static_cast<Status>(0xC0000035); // STATUS_OBJECT_NAME_COLLISION
constexpr Status kSharingViolation = static_cast<Status>(0xC0000043); // STATUS_SHARING_VIOLATION
constexpr Status kDeletePending = static_cast<Status>(0xC0000056); // STATUS_DELETE_PENDING
inline bool Succeeded(Status status)
{
    return status >= 0;
}

struct Name { // UNICODE_STRING: a length in bytes, no terminator needed
    USHORT length;
    USHORT maximumLength;
    const wchar_t* buffer;
};

struct ObjectAttributes { // OBJECT_ATTRIBUTES
    ULONG length;
    HANDLE rootDirectory;
    const Name* objectName;
    ULONG attributes;
    void* securityDescriptor;
    void* securityQualityOfService;
};

struct IoStatus { // IO_STATUS_BLOCK
    union {
        Status status;
        void* pointer;
    };
    ULONG_PTR information;
};

// FILE_INFORMATION_CLASS values.
enum InformationClass : int32_t {
    kDirectoryInformation = 1,    // FILE_DIRECTORY_INFORMATION, listing
    kBasicInformation = 4,        // FILE_BASIC_INFORMATION
    kStandardInformation = 5,     // FILE_STANDARD_INFORMATION
    kInternalInformation = 6,     // FILE_INTERNAL_INFORMATION
    kRenameInformation = 10,      // FILE_RENAME_INFORMATION
    kDispositionInformation = 13, // FILE_DISPOSITION_INFORMATION
    kIdFullDirectoryInformation = 38, // FILE_ID_FULL_DIR_INFORMATION, listing with file ids
};

struct DirectoryInformation { // FILE_DIRECTORY_INFORMATION, one listed entry
    ULONG nextEntryOffset;        // 0 on the last of a batch
    ULONG fileIndex;
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG fileAttributes;
    ULONG fileNameLength;         // bytes
    wchar_t fileName[1];          // not terminated
};

struct IdFullDirectoryInformation { // FILE_ID_FULL_DIR_INFORMATION, one listed entry
    ULONG nextEntryOffset;        // 0 on the last of a batch
    ULONG fileIndex;
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG fileAttributes;
    ULONG fileNameLength;         // bytes
    ULONG eaSize;
    LARGE_INTEGER fileId;         // as FILE_INTERNAL_INFORMATION gives it; 0 where the file system has none
    wchar_t fileName[1];          // not terminated
};

struct InternalInformation { // FILE_INTERNAL_INFORMATION
    LARGE_INTEGER indexNumber;
};

// FILE_RENAME_INFORMATION up to its name, which follows it.
struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;         // the new name is relative to this folder
    ULONG fileNameLength;         // bytes
};

struct BasicInformation { // FILE_BASIC_INFORMATION
    LARGE_INTEGER creationTime;   // 0: left as it is
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    ULONG fileAttributes;         // 0: left as it is
};

struct StandardInformation { // FILE_STANDARD_INFORMATION
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    ULONG numberOfLinks;
    BOOLEAN deletePending;
    BOOLEAN directory;
};

struct DispositionInformation { // FILE_DISPOSITION_INFORMATION
    BOOLEAN deleteFile;
};

// NtOpenFile's open options.
constexpr ULONG kDirectoryFile = 0x00000001;      // FILE_DIRECTORY_FILE
constexpr ULONG kSynchronousIo = 0x00000020;      // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kNonDirectoryFile = 0x00000040;   // FILE_NON_DIRECTORY_FILE
constexpr ULONG kForBackup = 0x00004000;          // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kOpenReparsePoint = 0x00200000;   // FILE_OPEN_REPARSE_POINT

} // namespace native

extern "C" {
__declspec(dllimport) native::Status WINAPI NtOpenFile(HANDLE* handle, ACCESS_MASK access,
                                                       const native::ObjectAttributes* object,
                                                       native::IoStatus* io, ULONG sharing, ULONG options);
__declspec(dllimport) native::Status WINAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, void* apcRoutine,
                                                                 void* apcContext, native::IoStatus* io,
                                                                 void* information, ULONG length,
                                                                 native::InformationClass kind,
                                                                 BOOLEAN singleEntry, const native::Name* mask,
                                                                 BOOLEAN restart);
__declspec(dllimport) native::Status WINAPI NtQueryInformationFile(HANDLE handle, native::IoStatus* io,
                                                                   void* information, ULONG length,
                                                                   native::InformationClass kind);
__declspec(dllimport) native::Status WINAPI NtSetInformationFile(HANDLE handle, native::IoStatus* io,
                                                                 void* information, ULONG length,
                                                                 native::InformationClass kind);
}
