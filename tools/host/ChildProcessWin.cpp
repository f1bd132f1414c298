// ChildProcess on Windows: CreateProcessW with pipes.
#include "tools/host/ChildProcess.h"

#include <windows.h>

#include "support/WinHandle.h"
#include "tools/host/SystemError.h"
#include "tools/host/WideText.h"

namespace {

// Runs one command line; `name` is for messages.
int RunLine(const std::string& commandLine, const std::string& name, std::string& output)
{
    output.clear();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[2] = {nullptr, nullptr};
    const bool piped = CreatePipe(&ends[0], &ends[1], &inherit, 0) != 0;
    OwnedHandle readEnd(ends[0]), writeEnd(ends[1]);
    if (!piped || !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
        output = "cannot make a pipe: " + SystemError::Last();
        return -1;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd.Get();
    si.hStdError = writeEnd.Get();
    std::wstring line = WideText::FromUtf8(commandLine);
    PROCESS_INFORMATION pi{};
    if (line.empty() || !CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                        &si, &pi)) {
        output = SystemError::Cannot("start", name);
        return -1;
    }
    OwnedHandle process(pi.hProcess), thread(pi.hThread);
    writeEnd.Close(); // the child holds the only write end now: EOF when it ends
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        output.append(buffer, n);
    DWORD code = 0;
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &code))
        return -1;
    return static_cast<int>(code);
}

} // namespace

int ChildProcess::Run(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    if (argv.empty())
        return -1;
    return RunLine(QuoteForWindows(argv), argv[0], output);
}

int ChildProcess::RunShell(const std::string& command, std::string& output)
{
    // /s: cmd.exe takes what lies between the first and the last quote as
    // it stands, quotes inside included.
    return RunLine("cmd.exe /d /s /c \"" + command + "\"", "cmd.exe", output);
}

bool ChildProcess::CanStart(const std::string& program)
{
    // CreateProcess looks in the program's folder, the current folder, the
    // system folders and PATH; SearchPath with ".exe" follows the same
    // order closely enough to tell whether the program is there at all.
    std::wstring wide = WideText::FromUtf8(program);
    if (wide.empty())
        return false;
    wchar_t found[MAX_PATH];
    const DWORD n = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return n >= MAX_PATH; // there, under a long path
    const DWORD attributes = GetFileAttributesW(found);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ChildProcess::QuoteForShell(const std::string& path)
{
    return "\"" + path + "\""; // no quotes in Windows file names
}
