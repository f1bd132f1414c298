// A stand-in for the installer program that the launcher starts. It appends
// what it saw to a report file and ends with an exit code of the test's
// choosing. The test passes its wishes through the environment, which the
// launcher's child inherits:
//
//   QM_FIXTURE_REPORT  report file (appended to; kept outside the work folder)
//   QM_FIXTURE_EXIT    exit code, decimal (default 0)
//   QM_FIXTURE_HOLD    name of an event: wait up to 30 s for it before ending,
//                      and report whether it came (the launcher's windows are
//                      hidden while the installer still runs)
//   QM_FIXTURE_STARTED name of an event to set once the program runs (before
//                      the hold)
//   QM_FIXTURE_BROADCAST  "1": after the hold, tell every top-level window
//                      that the environment changed with a blocking
//                      SendMessage, as installers do, and report when every
//                      window has answered
//   QM_FIXTURE_HELPER  milliseconds: before ending, start a copy of this
//                      program (this very file, wherever it lies) as a
//                      helper that outlives it, as a self-relaunching
//                      installer does; the helper waits that long, then
//                      reads every file beside it and reports
//                      "helper=read" when all could be read (otherwise
//                      "helper=missing"); it reports "helperpid=" (its
//                      process id) when it starts, and nothing else; it
//                      runs in its own folder as its current folder
//   QM_FIXTURE_HELPER_AT  the helper is this copy of the program instead
//                      (an application that the installer starts at its
//                      end from elsewhere)
//   QM_FIXTURE_HELPER_NAMES  "1": the helper is given the installer's
//                      folder on its command line and reads the files
//                      there instead of those beside it (a package engine
//                      started on a package in the work folder)
//   QM_FIXTURE_HELPER_RELAY  the helper is started through this copy of the
//                      program, which starts it and ends at once, and the
//                      installer waits for the relay's end (as for
//                      `cmd /c start helper.exe`)
//   QM_FIXTURE_BROKER  name of an event: run as a broker instead, a program
//                      that the launcher did not start: wait up to 30 s for
//                      the event, then start QM_FIXTURE_BROKER_RUN (a copy
//                      of this program, under any spelling of its path) as
//                      a helper that waits QM_FIXTURE_BROKER_DELAY
//                      milliseconds, and end
//
// Report lines: "module=", "commandline=", "commandlinew=" (the command
// line as Windows keeps it, in UTF-8), "folder=", one "beside=" per entry
// in the program's own folder, "hold=yes|no" when asked to hold,
// "broadcast=answered" after a broadcast, "tick=" (the tick count just
// before it ends), then "end".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WaitScale.h"

namespace {

std::string Variable(const char* name)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 || n >= sizeof value)
        return std::string();
    return std::string(value, n);
}

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

std::string OwnFolder(const std::string& module)
{
    std::string::size_type slash = module.find_last_of('\\');
    return slash == std::string::npos ? std::string() : module.substr(0, slash);
}

} // namespace

// Appends text to the report file.
void Report(const std::string& text)
{
    std::string path = Variable("QM_FIXTURE_REPORT");
    if (path.empty())
        return;
    FILE* file = std::fopen(path.c_str(), "ab");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

// The helper: after the wait, every file beside it (or in the folder that
// its command line names) must still be readable.
int RunAsHelper(const std::string& module, DWORD delay)
{
    Report("helperpid=" + std::to_string(GetCurrentProcessId()) + "\n");
    Sleep(delay);
    const std::string folder = __argc > 1 ? __argv[1] : OwnFolder(module);
    bool read = false;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        read = true;
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            FILE* file = std::fopen((folder + "\\" + entry.cFileName).c_str(), "rb");
            read = read && file != nullptr;
            if (file != nullptr)
                std::fclose(file);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    Report(read ? "helper=read\n" : "helper=missing\n");
    return 0;
}

// Starts program (a copy of this one) as the helper, which inherits the
// environment, in its own folder, given named on its command line (none:
// empty).
void StartHelper(const std::string& program, const std::string& delay, const std::string& named = std::string())
{
    SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_AS_HELPER", delay.c_str());
    std::string line = "\"" + program + "\"" + (named.empty() ? "" : " \"" + named + "\"");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, OwnFolder(program).c_str(),
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// Starts the helper through relay (a copy of this program), which starts
// it as StartHelper would and ends; waits for the relay's end, as a
// program that runs `cmd /c start helper.exe` does.
void StartThroughRelay(const std::string& relay, const std::string& program, const std::string& delay,
                       const std::string& named)
{
    SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_AS_RELAY", program.c_str());
    SetEnvironmentVariableA("QM_FIXTURE_RELAY_DELAY", delay.c_str());
    SetEnvironmentVariableA("QM_FIXTURE_RELAY_NAMED", named.c_str());
    std::string line = "\"" + relay + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(relay.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, OwnFolder(relay).c_str(),
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, testwin::Scaled(30000));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The broker: once the event comes, the program named starts as a helper.
int RunAsBroker(const std::string& event)
{
    HANDLE started = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
    const bool came = started != nullptr && WaitForSingleObject(started, testwin::Scaled(30000)) == WAIT_OBJECT_0;
    if (started != nullptr)
        CloseHandle(started);
    if (!came)
        return 1;
    SetEnvironmentVariableA("QM_FIXTURE_BROKER", nullptr);
    StartHelper(Variable("QM_FIXTURE_BROKER_RUN"), Variable("QM_FIXTURE_BROKER_DELAY"));
    return 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string report;

    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    const std::string asHelper = Variable("QM_FIXTURE_AS_HELPER");
    if (!asHelper.empty())
        return RunAsHelper(module, std::strtoul(asHelper.c_str(), nullptr, 10));
    const std::string relayed = Variable("QM_FIXTURE_AS_RELAY");
    if (!relayed.empty()) {
        const std::string named = Variable("QM_FIXTURE_RELAY_NAMED");
        SetEnvironmentVariableA("QM_FIXTURE_AS_RELAY", nullptr);
        StartHelper(relayed, Variable("QM_FIXTURE_RELAY_DELAY"), named);
        return 0;
    }
    const std::string broker = Variable("QM_FIXTURE_BROKER");
    if (!broker.empty())
        return RunAsBroker(broker);
    report += std::string("module=") + module + "\n";
    report += std::string("commandline=") + GetCommandLineA() + "\n";
    report += "commandlinew=" + Utf8(GetCommandLineW()) + "\n";
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    report += std::string("folder=") + folder + "\n";

    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((OwnFolder(module) + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name != "." && name != "..")
                report += "beside=" + name + "\n";
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }

    const std::string started = Variable("QM_FIXTURE_STARTED");
    if (!started.empty()) {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, started.c_str());
        if (event != nullptr) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
    std::string hold = Variable("QM_FIXTURE_HOLD");
    if (!hold.empty()) {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, hold.c_str());
        bool came = event != nullptr && WaitForSingleObject(event, testwin::Scaled(30000)) == WAIT_OBJECT_0;
        if (event != nullptr)
            CloseHandle(event);
        report += came ? "hold=yes\n" : "hold=no\n";
    }
    if (Variable("QM_FIXTURE_BROADCAST") == "1") {
        // Returns only when every top-level window has answered.
        SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"));
        report += "broadcast=answered\n";
    }
    const std::string helper = Variable("QM_FIXTURE_HELPER");
    if (!helper.empty()) {
        const std::string elsewhere = Variable("QM_FIXTURE_HELPER_AT");
        const std::string relay = Variable("QM_FIXTURE_HELPER_RELAY");
        const std::string program = elsewhere.empty() ? module : elsewhere;
        const std::string named = Variable("QM_FIXTURE_HELPER_NAMES") == "1" ? OwnFolder(module) : std::string();
        if (relay.empty())
            StartHelper(program, helper, named);
        else
            StartThroughRelay(relay, program, helper, named);
    }
    report += "tick=" + std::to_string(GetTickCount()) + "\nend\n";
    Report(report);
    return static_cast<int>(std::strtoul(Variable("QM_FIXTURE_EXIT").c_str(), nullptr, 10));
}
