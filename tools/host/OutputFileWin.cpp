// OutputFile on Windows: a temporary name made new with CREATE_NEW, and
// Ctrl-C and Ctrl-Break noted for the builder to stop at the next piece.
#include "tools/host/OutputFile.h"

#include <csignal>

#include <windows.h>

#include "support/WinHandle.h"
#include "tools/host/SystemError.h"
#include "tools/host/WideText.h"

namespace {

// Names taken by other runs are passed over; after this many, something
// else is wrong.
constexpr uint32_t kAttempts = 100;

// 6 letters or digits, different for every attempt, process and moment.
std::string RandomLetters(uint32_t attempt)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ attempt;
    std::string letters;
    for (int i = 0; i < 6; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL; // one step of a 64-bit LCG
        letters += kLetters[(x >> 33) % (sizeof kLetters - 1)];
    }
    return letters;
}

volatile std::sig_atomic_t g_interrupted = 0;

BOOL WINAPI OnConsoleBreak(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    g_interrupted = 1; // the builder stops at the next piece and cleans up
    return TRUE;
}

} // namespace

void OutputFile::WatchInterruptions()
{
    static bool installed = false;
    if (!installed)
        SetConsoleCtrlHandler(OnConsoleBreak, TRUE);
    installed = true;
}

bool OutputFile::Interrupted()
{
    return g_interrupted != 0;
}

int OutputFile::NoteForInterruptions(const std::string&)
{
    return -1; // removed the ordinary way: the builder stops by itself
}

void OutputFile::ForgetForInterruptions(int) {}

bool OutputFile::MakeTemporary(const std::string& head, const std::string& tail, std::string& temp)
{
    std::wstring wide;
    for (uint32_t attempt = 0; attempt < kAttempts && temp.empty(); ++attempt) {
        const std::string name = head + RandomLetters(attempt) + tail;
        wide = WideText::FromUtf8(name);
        FileHandle made(wide.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (made.Valid())
            temp = name;
        else if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    return !temp.empty();
}

bool OutputFile::MakeRunnable(const std::string&)
{
    return true; // what makes a program on Windows is its name
}

bool OutputFile::CheckTarget(const std::string& target, const std::string& keep, std::string& error)
{
    std::wstring wide = WideText::FromUtf8(target);
    // Devices (NUL, COM1, ...) open too: open what is there and ask what it is.
    auto identify = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info, DWORD* type) {
        FileHandle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h.Valid())
            return false;
        *type = GetFileType(h.Get());
        return *type != FILE_TYPE_DISK || GetFileInformationByHandle(h.Get(), info);
    };
    BY_HANDLE_FILE_INFORMATION info{}, keepInfo{};
    DWORD type = 0, keepType = 0;
    if (!wide.empty() && !identify(wide, &info, &type)) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return true; // a new file
        error = SystemError::Cannot("look at the output", target, code);
        return false;
    }
    if (wide.empty() || type != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "the output " + target + " exists and is not a regular file; not replaced";
        return false;
    }
    if (identify(WideText::FromUtf8(keep), &keepInfo, &keepType) && keepType == FILE_TYPE_DISK &&
        keepInfo.dwVolumeSerialNumber == info.dwVolumeSerialNumber && keepInfo.nFileIndexHigh == info.nFileIndexHigh &&
        keepInfo.nFileIndexLow == info.nFileIndexLow) {
        error = "the output " + target + " is the stub itself; not replaced";
        return false;
    }
    return true;
}
