/*
 * Sets up and runs one launch against the installer fixture, then reads back what the fixture
 * reported. The constructor builds the work folder the way extraction leaves it, and
 * PlaceInstaller or PlaceElsewhere put copies of the fixture in place. Run passes its instructions
 * to the fixture through environment variables that child processes inherit. While LaunchInstaller
 * runs, a watcher thread records when the work folder disappears. Afterwards Run clears those
 * variables and loads the report file into report_, which Reported, CompleteReports and ReportText
 * only read; AwaitReported reloads it.
 */
#include "tests/win/LaunchScenario.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "launcher/Launch.h"
#include "launcher/WorkFolder.h"
#include "launcher/WorkFolderChain.h"
#include "payload/StubSettings.h"
#include "support/RCAnsiStr.h"
#include "support/RCPath.h"
#include "tests/win/WineHelpers.h"

using testwin::Exists;
using testwin::OwnFolder;

LaunchScenario::LaunchScenario(const char* name, bool withBlanks)
    : scratch_(name), fixture_(OwnFolder() + "\\installer_fixture.exe")
{
    if (withBlanks) {
        base_ = scratch_.Join("Documents and Settings\\tester\\Application Data");
        planted_ = scratch_.Join("Documents.exe");
        // The FALSE argument lets the copy overwrite a Documents.exe left behind by an earlier
        // run.
        CopyFileA(fixture_.c_str(), planted_.c_str(), FALSE);
    }
    RCPath workFolder;
    // An empty base_ passes nullptr, so the real application-data folder is used. Run computes the
    // folder again in the same way, so the two must agree.
    SetToWorkFolder(workFolder, base_.empty() ? nullptr : base_.c_str());
    workFolder_ = workFolder.Text();
    RCAnsiStr installerName;
    StubSettings::InstallerName(installerName);
    installer_ = workFolder_ + "\\" + installerName.Text();

    // What extraction leaves beside the installer.
    TestFolder::RemoveAll(workFolder_);
    TestFolder::MakeFolders(workFolder_ + "\\data");
    // CREATE_ALWAYS leaves an empty setup.ini, truncating any existing one.
    HANDLE file = CreateFileA((workFolder_ + "\\setup.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// Runs even when the launcher has already removed the folder, so teardown is the same in every
// case.
LaunchScenario::~LaunchScenario()
{
    // The launcher leaves the parents (Orvane\Lumavex\Quillimark) in place,
    // and so does the test; the scratch folder goes with everything in it.
    TestFolder::RemoveAll(workFolder_);
}

bool LaunchScenario::PlaceInstaller()
{
    return CopyFileA(fixture_.c_str(), installer_.c_str(), FALSE) != 0;
}

std::string LaunchScenario::PlaceElsewhere(const char* name)
{
    const std::string path = scratch_.Join(name);
    return CopyFileA(fixture_.c_str(), path.c_str(), FALSE) ? path : std::string();
}

void LaunchScenario::Run(uint32_t exitCode, bool broadcast, uint32_t helperLimit, const std::string& arguments)
{
    const std::string reportPath = ReportPath();
    // The process id in the name keeps test programs running side by side from sharing one event.
    const std::string holdName = "qm-launch-hold-" + std::to_string(GetCurrentProcessId());
    HANDLE hold = CreateEventA(nullptr, TRUE, FALSE, holdName.c_str());
    recorder_.SignalOnHide(hold);
    SetEnvironmentVariableA("QM_FIXTURE_REPORT", reportPath.c_str());
    SetEnvironmentVariableA("QM_FIXTURE_EXIT", std::to_string(exitCode).c_str());
    SetEnvironmentVariableA("QM_FIXTURE_HOLD", holdName.c_str());
    // Passing nullptr deletes the variable, so a broadcast setting left by an earlier Run is not
    // carried over.
    SetEnvironmentVariableA("QM_FIXTURE_BROADCAST", broadcast ? "1" : nullptr);

    // The watcher notes the first tick at which the work folder is gone; it
    // looks once more after launch has returned.
    std::atomic<bool> done(false);
    // `done` is loaded before the existence check. The iteration that first sees it set has
    // therefore checked the folder after launch returned. removed_ and removedAt_ are only read
    // after the join.
    std::thread watcher([this, &done] {
        for (;;) {
            const bool finished = done.load();
            if (!Exists(workFolder_)) {
                removed_ = true;
                removedAt_ = GetTickCount();
                return;
            }
            if (finished)
                return;
            // The 10 ms poll bounds how late removedAt_ can be compared with the real moment of
            // removal.
            Sleep(10);
        }
    });
    {
        RCPath workFolder;
        SetToWorkFolder(workFolder, base_.empty() ? nullptr : base_.c_str());
        RCAnsiStr name;
        StubSettings::InstallerName(name);
        WorkFolderChain chain;
        // As extraction leaves it: the levels above held, the work folder too
        // (the clean-up claims it by its name in the level above).
        chain.HoldAncestors(workFolder.Text());
        chain.HoldWorkFolder(workFolder.Text());
        LaunchInstaller(recorder_, name.Text(), chain, arguments.c_str(), helperLimit);
    }
    // Joining before ReadReport and before Removed() is read ensures the watcher has finished
    // writing removed_ and removedAt_.
    done.store(true);
    watcher.join();

    SetEnvironmentVariableA("QM_FIXTURE_REPORT", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_EXIT", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_HOLD", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_BROADCAST", nullptr);
    // The recorder is detached from the event before the handle is closed, so it never signals a
    // closed handle.
    recorder_.SignalOnHide(nullptr);
    if (hold != nullptr)
        CloseHandle(hold);

    ReadReport();
}

// Splits on '\n' only. A final newline adds no empty line because start then equals the size.
// "a\n\nb" gives "a", "" and "b". A missing file leaves report_ empty.
void LaunchScenario::ReadReport()
{
    report_.clear();
    std::string text;
    if (TestFolder::ReadFile(ReportPath(), &text)) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            report_.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
}

bool LaunchScenario::AwaitReported(const char* key, uint32_t milliseconds)
{
    const DWORD began = GetTickCount();
    for (;;) {
        ReadReport();
        if (!Reported(key).empty())
            return true;
        // The unsigned subtraction stays correct across a tick-counter wrap. With 0 ms the report
        // is still read once.
        if (GetTickCount() - began >= milliseconds)
            return false;
        Sleep(50);
    }
}

std::vector<std::string> LaunchScenario::Reported(const char* key) const
{
    const std::string prefix = std::string(key) + "=";
    std::vector<std::string> values;
    for (const std::string& line : report_) {
        // Only a whole "key=" prefix matches. For key "a", the line "ab=1" is skipped and "a=1"
        // yields "1".
        if (line.compare(0, prefix.size(), prefix) == 0)
            values.push_back(line.substr(prefix.size()));
    }
    return values;
}

size_t LaunchScenario::CompleteReports() const
{
    size_t count = 0;
    // Only a line that is exactly "end" counts.
    for (const std::string& line : report_)
        count += line == "end" ? 1 : 0;
    return count;
}

std::string LaunchScenario::ReportText() const
{
    std::string text;
    for (const std::string& line : report_)
        text += line + "\n";
    return text;
}
