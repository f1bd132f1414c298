#include "launcher/RunningPrograms.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <cwchar>

#include "support/ProcAddress.h"
#include "support/SystemPath.h"
#include "support/WinHandle.h"

namespace {

// Looked up at run time: QueryFullProcessImageNameW is there from Windows
// Vista on; Module32FirstW (Windows XP) and CreateFileW would be wide
// imports at load time.
using QueryImageFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using FirstModuleFn = BOOL(WINAPI*)(HANDLE, LPMODULEENTRY32W);
using OpenFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
constexpr DWORD kQueryLimited = 0x1000; // PROCESS_QUERY_LIMITED_INFORMATION

} // namespace

// ntdll's, on every Windows (bound after start-up with the native file
// calls, launcher/LateImports.cpp).
extern "C" __declspec(dllimport) LONG WINAPI NtQueryInformationProcess(HANDLE process, ULONG kind, PVOID into,
                                                                      ULONG size, PULONG given);

namespace {

// What NtQueryInformationProcess is asked here: a process's command line
// (from Windows 8.1 on), the address of its environment block, and whether
// it runs in the 32-bit subsystem of a 64-bit Windows (its 32-bit block's
// address, 0 for a 64-bit process).
constexpr ULONG kBasicInformation = 0;        // ProcessBasicInformation
constexpr ULONG kWow64Information = 26;       // ProcessWow64Information
constexpr ULONG kCommandLineInformation = 60; // ProcessCommandLineInformation
struct BasicInformation {                     // PROCESS_BASIC_INFORMATION
    LONG exitStatus;
    void* environmentBlock;
    ULONG_PTR rest[4];
};
// Where the command line lies, in processes of this program's own width:
// the parameters' address in the environment block, and the command line
// (a UNICODE_STRING) in the parameters.
constexpr size_t kParametersAt = sizeof(void*) == 8 ? 0x20 : 0x10;
constexpr size_t kCommandLineAt = sizeof(void*) == 8 ? 0x70 : 0x40;
struct CountedText { // UNICODE_STRING
    USHORT length;   // bytes
    USHORT room;
    wchar_t* text;
};

struct Functions {
    QueryImageFn query; // null before Vista
    FirstModuleFn firstModule;
    OpenFn open;
};

// Room in front of a program path for "\\?\", which a share's path given as
// "UNC\server\share\..." (as Wine gives it) needs to be one.
constexpr size_t kPrefix = 4;

// The program file of process id into path (the first module of the
// process's list is its program); false when it cannot be read. Always the
// wide form: the ANSI form garbles a path that the ANSI code page cannot
// hold.
bool ImageOf(const Functions& functions, DWORD id, wchar_t* path)
{
    if (functions.query != nullptr) {
        OwnedHandle process(OpenProcess(kQueryLimited, FALSE, id));
        DWORD size = MAX_PATH;
        return process.Valid() && functions.query(process.Get(), 0, path, &size);
    }
    // Before Vista: the process's module list.
    FileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    MODULEENTRY32W image;
    image.dwSize = sizeof image;
    if (functions.firstModule == nullptr || !modules.Valid() || !functions.firstModule(modules.Get(), &image))
        return false;
    std::wcscpy(path, image.szExePath);
    return true;
}

// Whether path leads to the object folder (a path that leads nowhere does not).
bool IsObject(const Functions& functions, const wchar_t* path, const RCEntryHandle::Identity& folder)
{
    FileHandle opened(functions.open(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    return opened.Valid() && GetFileInformationByHandle(opened.Get(), &information) &&
           RCEntryHandle::Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                   information.nFileIndexLow} == folder;
}

// Whether process id runs from the object folder: one of the folders on
// its program path is that folder, from the innermost out. 1 when it does,
// 0 when it does not, -1 when its program path cannot be read.
int32_t RunsFrom(const Functions& functions, DWORD id, const RCEntryHandle::Identity& folder)
{
    wchar_t buffer[kPrefix + MAX_PATH + 1];
    wchar_t* path = buffer + kPrefix;
    if (!ImageOf(functions, id, path))
        return -1;
    if (std::wcsncmp(path, L"UNC\\", 4) == 0) {
        path = buffer;
        std::wmemcpy(path, L"\\\\?\\", kPrefix);
    }
    for (size_t i = std::wcslen(path); i-- > 0;) {
        if (path[i] != L'\\')
            continue;
        // A drive's root keeps its backslash ("C:" alone is a current folder).
        path[i > 0 && path[i - 1] == L':' ? i + 1 : i] = L'\0';
        if (IsObject(functions, path, folder))
            return 1;
    }
    return 0;
}

// Whether text holds part, upper and lower case of ASCII letters alike.
bool Holds(const wchar_t* text, size_t length, const wchar_t* part)
{
    const size_t size = std::wcslen(part);
    for (size_t at = 0; at + size <= length; ++at) {
        size_t i = 0;
        while (i < size && (text[at + i] | 0x20) == (part[i] | 0x20) &&
               (text[at + i] == part[i] || static_cast<unsigned>((part[i] | 0x20) - L'a') < 26u))
            ++i;
        if (i == size)
            return true;
    }
    return false;
}

// Whether the command line of process id names the folder path: 1 when it
// does, 0 when it does not, -1 when it cannot be read (another account; one
// that is just starting or ending). From Windows 8.1 on the system hands it
// out to anyone that may query the process at all, whatever its width (an
// elevated process of the same user grants that much); before, it is read
// from the process's own memory, which a 32-bit program on a 64-bit
// Windows cannot do for a 64-bit process. line: room for the longest
// command line and its header (kLineRoom units).
constexpr size_t kLineRoom = 0x8000 + 16;
int32_t NamesFolder(DWORD id, const wchar_t* path, wchar_t* line)
{
    const auto query = &NtQueryInformationProcess;
    OwnedHandle limited(OpenProcess(kQueryLimited, FALSE, id));
    const CountedText* given = reinterpret_cast<const CountedText*>(line);
    if (limited.Valid() &&
        query(limited.Get(), kCommandLineInformation, line, kLineRoom * sizeof(wchar_t), nullptr) == 0)
        return Holds(given->text, given->length / sizeof(wchar_t), path) ? 1 : 0;

    OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    BasicInformation basic;
    ULONG_PTR ownWow = 0;
    ULONG_PTR wow = 0;
    // A 32-bit program on a 64-bit Windows reads only 32-bit processes.
    if (!process.Valid() || query(process.Get(), kBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        (sizeof(void*) == 4 && (query(GetCurrentProcess(), kWow64Information, &ownWow, sizeof ownWow, nullptr) != 0 ||
                                query(process.Get(), kWow64Information, &wow, sizeof wow, nullptr) != 0 ||
                                (ownWow != 0 && wow == 0))))
        return -1;
    char* parameters = nullptr;
    CountedText commandLine;
    if (!ReadProcessMemory(process.Get(), static_cast<char*>(basic.environmentBlock) + kParametersAt, &parameters,
                           sizeof parameters, nullptr) ||
        !ReadProcessMemory(process.Get(), parameters + kCommandLineAt, &commandLine, sizeof commandLine, nullptr) ||
        !ReadProcessMemory(process.Get(), commandLine.text, line, commandLine.length, nullptr))
        return -1;
    return Holds(line, commandLine.length / sizeof(wchar_t), path) ? 1 : 0;
}

} // namespace

RunningPrograms::RunningPrograms()
{
    Take(true);
}

RunningPrograms::~RunningPrograms() = default;

RunningPrograms::Process* RunningPrograms::Find(uint32_t id) const
{
    for (int32_t i = 0; i < count_; ++i) {
        if (processes_[i].id == id)
            return &processes_[i];
    }
    return nullptr;
}

RunningPrograms::Process* RunningPrograms::Add()
{
    if (count_ == room_) {
        room_ += 64;
        Process* larger = new Process[room_];
        std::memcpy(larger, processes_.get(), sizeof(Process) * static_cast<size_t>(count_));
        processes_.reset(larger);
    }
    return &processes_[count_++];
}

void RunningPrograms::Started(uint32_t id)
{
    Process* process = Find(id); // an ended process's id, taken over
    if (process == nullptr)
        process = Add();
    *process = Process{id, GetCurrentProcessId(), true, true, true};
}

bool RunningPrograms::Take(bool first)
{
    FileHandle list(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    if (!list.Valid() || !Process32First(list.Get(), &entry))
        return false;
    // Whether a descendant ran at the last look (the installer counts from
    // its start).
    bool ran = false;
    for (int32_t i = 0; i < count_; ++i) {
        ran = ran || (processes_[i].descendant && processes_[i].running);
        processes_[i].running = false;
    }
    do {
        Process* process = Find(entry.th32ProcessID);
        // Not seen before, or a new process under an ended one's id.
        if (process == nullptr) {
            process = Add();
        } else if (process->parent == entry.th32ParentProcessID) {
            process->running = true;
            continue;
        }
        *process = Process{entry.th32ProcessID, entry.th32ParentProcessID, false, first, true};
    } while (Process32Next(list.Get(), &entry));

    // A parent that no look has seen lived wholly between the last look
    // and this one (one that ran at a look would have been seen, and so
    // would its child then). It was one of ours when a descendant ran in
    // that time: it may have been that one's short-lived child. Whether one
    // did is known from the descendants that ran at the last look and those
    // that run now.
    for (int32_t i = 0; i < count_; ++i)
        ran = ran || (processes_[i].decided && processes_[i].descendant && processes_[i].running);
    // A new process descends from this one when its parent is this one or
    // a descendant; a child may be listed before its parent.
    const uint32_t own = GetCurrentProcessId();
    for (bool found = true; found;) {
        found = false;
        for (int32_t i = 0; i < count_; ++i) {
            Process* process = &processes_[i];
            const Process* parent = Find(process->parent);
            if (!process->decided && (process->parent == own || (parent != nullptr ? parent->descendant : ran)))
                process->descendant = process->decided = found = true;
        }
    }
    // What is left has a parent that is none of ours: it stays none of
    // ours, whatever takes its parent's id later.
    for (int32_t i = 0; i < count_; ++i)
        processes_[i].decided = true;
    return true;
}

bool RunningPrograms::Look()
{
    return Take(false);
}

int32_t RunningPrograms::Using(const RCEntryHandle::Identity& folder, const char* path)
{
    // Looked up once for the whole list.
    const Functions functions = {KernelFunction<QueryImageFn>("QueryFullProcessImageNameW"),
                                 KernelFunction<FirstModuleFn>("Module32FirstW"),
                                 KernelFunction<OpenFn>("CreateFileW")};
    if (functions.open == nullptr || !Look())
        return -1;
    const std::unique_ptr<wchar_t[]> named = SystemPath::Widen(path != nullptr ? path : "");
    std::unique_ptr<wchar_t[]> line(new wchar_t[kLineRoom]);
    const uint32_t own = GetCurrentProcessId();
    int32_t count = 0;
    for (int32_t i = 0; i < count_; ++i) {
        const Process* process = &processes_[i];
        if (!process->running || process->id == own)
            continue;
        // What runs from the folder, whoever started it. Of the launcher's
        // descendants also one whose command line names the folder, and one
        // that cannot be looked at (another account, a service): it might.
        const int32_t runs = RunsFrom(functions, process->id, folder);
        if (runs > 0 || (process->descendant && (path == nullptr || runs < 0 ||
                                                 NamesFolder(process->id, named.get(), line.get()) != 0)))
            ++count;
    }
    return count;
}
