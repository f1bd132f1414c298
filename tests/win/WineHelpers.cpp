/*
 * Gives the Windows tests a way to tell whether they run under Wine, to turn Windows paths into
 * Linux names and back, and to make links, drive mappings and share mappings there. Where Wine's
 * own calls fall short, these are made by a shell command that RunLinux starts on the Linux side;
 * it then waits for a marker file. Every name put into such a command is first checked by
 * UnixInside or Quotable: it must lie inside the scratch folder and contain no quote or
 * shell-special characters, so that single quotes can hold it. The rest are thin wrappers for
 * attributes, listing, file times, running a copy of the test program, filling folders and a
 * registry setting that the destructor removes.
 */
#include "tests/win/WineHelpers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "support/ProcAddress.h"
#include "support/WinHandle.h"
#include "tests/win/WaitScale.h"

namespace testwin {
namespace {

// Looks up an export of a module that is already loaded: GetModuleHandleA does not load it, so a
// module that is absent gives no function.
template <typename Fn>
Fn Function(const char* module, const char* name)
{
    return GetProcAddressAs<Fn>(GetModuleHandleA(module), name);
}

bool StartsWith(const std::string& text, const std::string& head)
{
    // The text must be strictly longer than head. For example, "C:\s\a" starts with "C:\s\", but
    // "C:\s\" itself does not, so the scratch folder never counts as lying inside itself.
    return text.size() > head.size() && text.compare(0, head.size(), head) == 0;
}

// A Linux name that can stand in single quotes inside a double-quoted
// Windows command-line argument.
bool Quotable(const std::string& unixPath)
{
    // Empty is refused because UnixPath answers empty on failure. Each of the excluded characters
    // could end or change the single quotes of the shell or the double quotes of the Windows
    // argument.
    return !unixPath.empty() && unixPath.find_first_of("'\"\\$`") == std::string::npos;
}

// Runs a shell command on the Linux side and waits for it: a Linux program
// started from Wine gives no handle that can be waited for, so the command
// ends by making a marker file in the scratch folder, which is watched for.
bool RunLinux(const std::string& scratch, const std::string& command)
{
    // The marker has a fixed name, so two RunLinux calls on the same scratch folder at once would
    // share it.
    std::string marker = scratch + "\\linux-done";
    std::string unixMarker = UnixPath(marker);
    if (!Quotable(unixMarker))
        return false;
    // A marker left behind by an earlier run would otherwise end the wait at once.
    DeleteFileA(marker.c_str());
    // The ";" makes the marker whatever the command's exit status is, so a true result means only
    // that the command finished. Callers that need the effect look for it themselves.
    std::string commandLine = "\"/bin/sh\" -c \"" + command + "; : > '" + unixMarker + "'\"";
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // With no application name, CreateProcessA takes the program from the quoted first token, and
    // it needs a writable command line, hence &commandLine[0].
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // The handles are closed at once because the marker, not the process, tells when the command
    // is done.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // 500 polls of 20 ms give at most 10 seconds, a fixed limit that is not passed through Scaled.
    for (int i = 0; i < 500; ++i) {
        if (Attributes(marker) != INVALID_FILE_ATTRIBUTES)
            return DeleteFileA(marker.c_str()) != 0;
        Sleep(20);
    }
    return false;
}

// Linux names of scratch entries, checked to lie inside the scratch folder.
bool UnixInside(const std::string& scratch, const std::string& path, std::string* unixPath)
{
    // *unixPath is filled even when the check fails, so callers must not use it then.
    std::string unixScratch = UnixPath(scratch);
    *unixPath = UnixPath(path);
    // The path is checked on both sides. The Windows path must start with scratch plus "\", and
    // the Linux name must start with the Linux scratch plus "/". The Linux name may hold no "/.."
    // anywhere (so "/s/../x" and "/s/..x" are both refused), and it must be quotable.
    return !unixScratch.empty() && StartsWith(path, scratch + "\\") &&
           StartsWith(*unixPath, unixScratch + "/") && unixPath->find("/..") == std::string::npos &&
           Quotable(*unixPath);
}

} // namespace

bool IsWine()
{
    // The function type only serves the lookup; the pointer is never called, only tested for null.
    return Function<const char*(CDECL*)()>("ntdll.dll", "wine_get_version") != nullptr;
}

std::string UnixPath(const std::string& windowsPath)
{
    // This export exists only under Wine's kernel32, so on Windows every call returns an empty
    // string.
    auto toUnix = Function<char*(CDECL*)(const WCHAR*)>("kernel32.dll", "wine_get_unix_file_name");
    if (toUnix == nullptr)
        return "";
    WCHAR wide[MAX_PATH];
    // With length -1 the terminator is converted too. A path that does not fit in MAX_PATH wide
    // characters fails here and gives an empty string.
    if (MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH) == 0)
        return "";
    char* name = toUnix(wide);
    if (name == nullptr)
        return "";
    std::string result = name;
    // The Linux name is copied before its buffer goes back to the process heap.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::string ThroughZ(const char* linuxPath)
{
    std::string path = linuxPath;
    // Only an absolute path gets the drive: "/home/a/b" becomes "Z:\home\a\b", while "rel/x"
    // becomes "rel\x".
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

bool MakeFolderLink(const std::string& scratch, const std::string& link, const std::string& target,
                    std::string* how)
{
    auto isLink = [](DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT); };
    // Both paths must lie strictly below scratch, even before CreateSymbolicLinkA is tried.
    if (!StartsWith(link, scratch + "\\") || !StartsWith(target, scratch + "\\"))
        return false;
    // Wine's CreateSymbolicLinkA answers TRUE and makes nothing, so the
    // link is looked for, not the answer.
    auto create = Function<BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD)>("kernel32.dll", "CreateSymbolicLinkA");
    // The code falls back to the Linux side when CreateSymbolicLinkA is missing, when it answers
    // FALSE, or when nothing with a reparse-point attribute appears at link.
    if (create != nullptr && create(link.c_str(), target.c_str(), 1 /* a folder */) && isLink(Attributes(link))) {
        *how = "CreateSymbolicLinkA";
        return true;
    }
    std::string unixLink, unixTarget;
    // The fallback runs only under Wine, and only for names that pass UnixInside on both ends.
    if (!IsWine() || !UnixInside(scratch, link, &unixLink) || !UnixInside(scratch, target, &unixTarget))
        return false;
    *how = "a Linux-side link";
    // -T makes ln treat link as the link's own name, so an existing folder there is never entered.
    // "--" ends ln's options before the names. The result counts only when Windows then sees a
    // reparse point at link.
    return RunLinux(scratch, "ln -s -T -- '" + unixTarget + "' '" + unixLink + "'") && isLink(Attributes(link));
}

bool MakeFileLink(const std::string& scratch, const std::string& link, const std::string& target,
                  std::string* how)
{
    if (!StartsWith(link, scratch + "\\") || !StartsWith(target, scratch + "\\"))
        return false;
    auto create = Function<BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD)>("kernel32.dll", "CreateSymbolicLinkA");
    DWORD made = INVALID_FILE_ATTRIBUTES;
    // Success here needs a reparse point at link, just as for a folder.
    if (create != nullptr && create(link.c_str(), target.c_str(), 0 /* a file */) &&
        (made = Attributes(link)) != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *how = "CreateSymbolicLinkA";
        return true;
    }
    std::string unixLink, unixTarget;
    // After the Linux-side link is made, anything at link counts as success, since Wine shows such
    // a file link as a plain file rather than a reparse point.
    if (!IsWine() || !UnixInside(scratch, link, &unixLink) || !UnixInside(scratch, target, &unixTarget))
        return false;
    *how = "a Linux-side link";
    // Seen from Windows, the link leads to the target's content.
    return RunLinux(scratch, "ln -s -T -- '" + unixTarget + "' '" + unixLink + "'") &&
           Attributes(link) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFolderLink(const std::string& scratch, const std::string& link)
{
    if (!StartsWith(link, scratch + "\\"))
        return false;
    // On Windows a folder link is removed with RemoveDirectoryA and a file link with DeleteFileA;
    // nothing at link already counts as success.
    if (!IsWine()) {
        DWORD attributes = Attributes(link);
        return attributes == INVALID_FILE_ATTRIBUTES ||
               ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryA(link.c_str()) : DeleteFileA(link.c_str()));
    }
    // On the Linux side in every case: a link whose target is gone is not
    // seen from Windows at all, yet it would keep its folder from going.
    // rm without -r removes a link itself, never what it points to.
    std::string unixLink;
    // rm -f does not fail on a missing link, so success is judged by Windows no longer seeing
    // anything at link.
    return UnixInside(scratch, link, &unixLink) && RunLinux(scratch, "rm -f -- '" + unixLink + "'") &&
           Attributes(link) == INVALID_FILE_ATTRIBUTES;
}

namespace {

// The prefix's dosdevices folder (drive letters, UNC servers), on the
// Linux side: the one that holds c:.
std::string UnixDosDevices()
{
    // For example, a Linux name "/p/dosdevices/c:/" loses its trailing slashes to give
    // "/p/dosdevices/c:", and the part before the last slash, "/p/dosdevices", is returned.
    std::string drive = UnixPath("C:\\");
    while (!drive.empty() && drive.back() == '/')
        drive.pop_back();
    const std::string::size_type slash = drive.find_last_of('/');
    // The result is empty when the name has no slash or cannot be single-quoted, and callers take
    // empty as failure.
    return slash == std::string::npos || !Quotable(drive) ? std::string() : drive.substr(0, slash);
}

// The prefix's folder of UNC servers: beside c: in dosdevices.
std::string UnixUncFolder()
{
    const std::string devices = UnixDosDevices();
    // An empty result passes through unchanged, so that callers see the failure.
    return devices.empty() ? devices : devices + "/unc";
}

// "q:" for "Q:", as dosdevices names drives; empty for anything else.
std::string DeviceName(const std::string& drive)
{
    // For example, "Q:" becomes "q:", while "Q:\" (three characters) and "1:" both give an empty
    // string.
    if (drive.size() != 2 || drive[1] != ':' || !std::isalpha(static_cast<unsigned char>(drive[0])))
        return std::string();
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(drive[0])))) + ":";
}

} // namespace

bool MapShare(const std::string& scratch, const std::string& server, const std::string& share,
              const std::string& folder)
{
    std::string unixFolder;
    // The UNC folder is looked up only under Wine; on Windows it stays empty and MapShare returns
    // false.
    const std::string unc = IsWine() ? UnixUncFolder() : std::string();
    // server and share go into the command unchecked by UnixInside, so they are tested with
    // Quotable here.
    if (unc.empty() || !UnixInside(scratch, folder, &unixFolder) || !Quotable(server) || !Quotable(share))
        return false;
    // mkdir -p makes the server folder if it is missing. With -f and -n, ln replaces an existing
    // link at that name instead of making a new link inside the folder it leads to. The mapping
    // counts only if Windows then sees \\server\share as a folder.
    return RunLinux(scratch, "mkdir -p '" + unc + "/" + server + "' && ln -s -f -n -- '" + unixFolder + "' '" + unc +
                                 "/" + server + "/" + share + "'") &&
           IsFolder("\\\\" + server + "\\" + share);
}

bool UnmapShare(const std::string& scratch, const std::string& server, const std::string& share)
{
    const std::string unc = IsWine() ? UnixUncFolder() : std::string();
    // The result is true once the command has run, whether or not a link was there to remove.
    return !unc.empty() && RunLinux(scratch, "rm -f -- '" + unc + "/" + server + "/" + share + "'");
}

bool MapDrive(const std::string& scratch, const std::string& drive, const std::string& folder)
{
    // With no flags, DefineDosDeviceA maps drive straight to the folder's path.
    if (!IsWine())
        return DefineDosDeviceA(0, drive.c_str(), folder.c_str()) != 0;
    std::string unixFolder;
    const std::string devices = UnixDosDevices();
    const std::string device = DeviceName(drive);
    // The link is named after the lower-case device, such as dosdevices/q:, and -n with -f
    // replaces any link of that name already there.
    if (devices.empty() || device.empty() || !UnixInside(scratch, folder, &unixFolder))
        return false;
    // (Wine answers no query about the root of such a drive itself; what
    // lies in it is there.)
    return RunLinux(scratch, "ln -s -f -n -- '" + unixFolder + "' '" + devices + "/" + device + "'");
}

bool UnmapDrive(const std::string& scratch, const std::string& drive)
{
    if (!IsWine())
        return DefineDosDeviceA(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr) != 0;
    const std::string devices = UnixDosDevices();
    const std::string device = DeviceName(drive);
    return !devices.empty() && !device.empty() && RunLinux(scratch, "rm -f -- '" + devices + "/" + device + "'");
}

std::string FreeDrive()
{
    DWORD used = GetLogicalDrives();
    // The scan runs from Y down to D, so A to C and Z (the Linux root under Wine) are never
    // offered. Bit n of the mask is letter 'A'+n; for example, Q is bit 16.
    for (char letter = 'Y'; letter >= 'D'; --letter) {
        if ((used & (1u << (letter - 'A'))) == 0)
            return std::string(1, letter) + ":";
    }
    return "";
}

DWORD Attributes(const std::string& path)
{
    return GetFileAttributesA(path.c_str());
}

bool Exists(const std::string& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForEachEntry(const std::string& folder, const std::function<void(const WIN32_FIND_DATAA&)>& visit)
{
    WIN32_FIND_DATAA data;
    // The pattern "folder\*" lists every entry of folder.
    FindHandle find(FindFirstFileA((folder + "\\*").c_str(), &data));
    // The result is false only when the listing cannot start; an error later just ends the loop.
    if (!find.Valid())
        return false;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            visit(data);
    } while (FindNextFileA(find.Get(), &data));
    return true;
}

std::string OwnFile()
{
    char name[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, name, MAX_PATH);
    // MAX_PATH: the name was cut short.
    return std::string(name, n < MAX_PATH ? n : 0);
}

std::string OwnFolder()
{
    std::string file = OwnFile();
    // The result is empty when there is no backslash, which includes an empty OwnFile.
    size_t slash = file.find_last_of('\\');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

bool ReadTimes(const std::string& path, Times* times)
{
    // FILE_READ_ATTRIBUTES is enough for GetFileTime, and FILE_FLAG_BACKUP_SEMANTICS lets a folder
    // be opened as well. Full sharing allows the open while other handles are held.
    HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME created, accessed, written;
    bool ok = GetFileTime(handle, &created, &accessed, &written) != 0;
    CloseHandle(handle);
    auto value = [](const FILETIME& t) {
        // The two halves are joined into one 64-bit count of 100-ns intervals since 1601.
        return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    };
    times->created = value(created);
    times->accessed = value(accessed);
    times->written = value(written);
    return ok;
}

// Milliseconds stay 0 after the memset, and ticks is added after conversion. For example,
// (2020,9,13,12,26,40,12345) is 2020-09-13T12:26:40.0012345Z. An invalid date such as month 13
// gives 0.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second, uint32_t ticks)
{
    SYSTEMTIME system;
    std::memset(&system, 0, sizeof system);
    system.wYear = static_cast<WORD>(year);
    system.wMonth = static_cast<WORD>(month);
    system.wDay = static_cast<WORD>(day);
    system.wHour = static_cast<WORD>(hour);
    system.wMinute = static_cast<WORD>(minute);
    system.wSecond = static_cast<WORD>(second);
    FILETIME time;
    if (!SystemTimeToFileTime(&system, &time))
        return 0;
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) + ticks;
}

int32_t RunCopyOfSelf(const std::string& exe, const std::string& test, const std::string& cwd)
{
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A length of MAX_PATH or more means the name was cut short. With FALSE, CopyFileA overwrites
    // an existing exe.
    if (length == 0 || length >= MAX_PATH || !CopyFileA(self, exe.c_str(), FALSE))
        return -1;
    std::string commandLine =
        "\"" + exe + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(),
                        &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    // The wait is a 60000 ms base passed through Scaled. On timeout, or when the exit code cannot
    // be read, the child is killed and -1 is returned.
    if (WaitForSingleObject(process.hProcess, Scaled(60000)) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        TerminateProcess(process.hProcess, 1);
        code = static_cast<DWORD>(-1);
    }
    CloseHandle(process.hProcess);
    // The cast maps an exit code of 0xFFFFFFFF to -1, the same value as a failure.
    return static_cast<int32_t>(code);
}

bool MakeManyFiles(const std::string& scratch, const std::string& folder, int32_t folders, int32_t files)
{
    // CreateDirectoryA fails when folder exists, so folder must be new.
    if (!CreateDirectoryA(folder.c_str(), nullptr))
        return false;
    std::string unixFolder;
    // For example, folders 2 and files 3 give d0\f0 to d0\f2 and d1\f0 to d1\f2, and each holds "d
    // f" and a newline, such as "1 2". A count of 0 makes nothing on either path.
    if (IsWine() && UnixInside(scratch, folder, &unixFolder)) {
        const std::string loop = "cd '" + unixFolder + "' && for d in $(seq 0 " + std::to_string(folders - 1) +
                                 "); do mkdir d$d && (cd d$d && for f in $(seq 0 " + std::to_string(files - 1) +
                                 "); do echo $d $f > f$f; done); done";
        // The result is whether the shell command finished; the files are not checked.
        return RunLinux(scratch, loop);
    }
    for (int32_t d = 0; d < folders; ++d) {
        const std::string sub = folder + "\\d" + std::to_string(d);
        if (!CreateDirectoryA(sub.c_str(), nullptr))
            return false;
        for (int32_t f = 0; f < files; ++f) {
            const std::string text = std::to_string(d) + " " + std::to_string(f) + "\n";
            // CREATE_NEW fails when the file exists already.
            HANDLE file = CreateFileA((sub + "\\f" + std::to_string(f)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      0, nullptr);
            DWORD written = 0;
            // The number of bytes written is not checked; only WriteFile's answer is.
            const bool ok = file != INVALID_HANDLE_VALUE &&
                            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
            if (!ok)
                return false;
        }
    }
    return true;
}

// key_ is kept so that the destructor deletes the same key.
WineVersionSetting::WineVersionSetting(const std::string& exeName, const char* version)
    : key_("Software\\Wine\\AppDefaults\\" + exeName)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The size includes the terminating null. ok_ stays false when the key cannot be created.
    ok_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                         static_cast<DWORD>(std::strlen(version) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
}

WineVersionSetting::~WineVersionSetting()
{
    // The key is deleted whether or not the constructor's write succeeded.
    RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
}

} // namespace testwin
