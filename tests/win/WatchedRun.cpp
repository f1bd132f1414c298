/*
 * Runs a program under window_watcher.exe and gathers what it reports. Watch sets the caller's
 * environment variables plus QM_FAKE_REPORT and QM_FAKE_RELEASE, both pointing into a scratch
 * folder, and starts the watcher with its report file, the mode and the program. The watcher and
 * the program it starts inherit that environment. After the watcher ends, its key=value lines fill
 * report and the calls file fills calls, and the old variables are put back.
 */
#include "tests/win/WatchedRun.h"

#include <windows.h>

#include <sstream>

#include "tests/shared/TestFolder.h"
#include "tests/win/WineHelpers.h"

using testwin::OwnFolder;

namespace {

// Sets environment variables for its lifetime, then puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Settings& settings)
    {
        for (const auto& setting : settings) {
            char old[4096];
            DWORD n = GetEnvironmentVariableA(setting.first.c_str(), old, sizeof old);
            // A value is saved as present only when it is non-empty and fits in the buffer.
            saved_.push_back({setting.first, n > 0 && n < sizeof old, std::string(old, n < sizeof old ? n : 0)});
            SetEnvironmentVariableA(setting.first.c_str(), setting.second.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        // Restoring in reverse order means a name set twice ends up with the value it had before
        // the first setting.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableA(it->name.c_str(), it->present ? it->value.c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::string name;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// The program's exit code; -1 when it could not be started, with the
// system's error in error.
int Run(const std::string& commandLine, DWORD& error)
{
    std::string line = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With no application name, the first quoted token of the line names the program. The line is
    // copied into a buffer that can be written, as CreateProcessA requires.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        error = GetLastError();
        return -1;
    }
    // No time limit is set here; the watcher ends its own run after its own time limit.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::string bytes;
    std::vector<std::string> lines;
    if (!TestFolder::ReadFile(path, &bytes))
        return lines;
    std::istringstream in(bytes);
    std::string line;
    // Splits only on '\n'. A missing or unreadable file gives no lines.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace

// Unlike the map's own operator[], this never inserts a missing key.
std::string WatchedRun::operator[](const std::string& key) const
{
    auto found = report.find(key);
    return found == report.end() ? std::string() : found->second;
}

std::string WatchedRun::WatcherSummary() const
{
    return "watcher exit " + (*this)["watcher.exit"] + ", error " + (*this)["watcher.error"] + ", started " +
           (*this)["started"] + ", start error " + (*this)["start.error"];
}

std::string TestVariant()
{
    return OwnFolder() + "\\" + kTestVariantName;
}

WatchedRun Watch(const std::string& program, const char* mode, const Settings& settings)
{
    TestFolder scratch("watch");
    const std::string reportFile = scratch.Join("watcher.txt");
    const std::string callsFile = scratch.Join("calls.txt");
    Settings all = settings;
    all.push_back({"QM_FAKE_REPORT", callsFile});
    all.push_back({"QM_FAKE_RELEASE", scratch.Join("release")});
    ScopedEnvironment environment(all);

    WatchedRun run;
    DWORD error = 0;
    int code = Run("\"" + OwnFolder() + "\\window_watcher.exe\" \"" + reportFile + "\" " + mode + " \"" + program +
                   "\"",
                   error);
    run.report["watcher.exit"] = std::to_string(code);
    // An exit code of -1 marks a watcher that did not start, and only then is the system error
    // recorded.
    if (code == -1)
        run.report["watcher.error"] = std::to_string(error);
    for (const std::string& line : Lines(reportFile)) {
        // The split is at the first '=', so values may contain '='. A key that repeats keeps its
        // last value.
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            run.report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const std::string& line : Lines(callsFile))
        run.calls.push_back(line);
    return run;
}
