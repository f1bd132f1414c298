// The real stub, when its work folder cannot be removed for a reason that
// waiting does not change: a link in it that the file system follows when
// opening it (made on the Linux side while the installer runs, under
// Wine), which the clean-up cannot hold as itself. The launcher keeps the
// work folder and ends at once with the installer's code, instead of
// waiting out its limit for what no wait can change.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/WinHandle.h"
#include "tests/shared/TestFolder.h"
#include "tests/win/WaitScale.h"
#include "tests/win/WineHelpers.h"
#include "tools/host/ChildProcess.h"

namespace {

// An installer of the real stub around the installer fixture.
std::string BuildInstaller(const TestFolder& scratch)
{
    std::string program;
    std::string output;
    const std::string setup = scratch.Join("lasting.exe");
    if (!TestFolder::ReadFile(testwin::ThroughZ(QM_INSTALLER_FIXTURE), &program) ||
        !scratch.WriteFile("src\\lvxrun.exe", program) ||
        ChildProcess::Run({testwin::ThroughZ(QM_BUILD_TOOL), "-q", "--stub", testwin::ThroughZ(QM_STUB), "--source",
                           scratch.Join("src"), "--installer", "lvxrun.exe", "--output", setup},
                          output) != 0)
        return std::string();
    return setup;
}

} // namespace

TEST(LastingRefusal, ALinkThatCannotBeHeldKeepsTheWorkFolderAndEndsAtOnce)
{
    if (!testwin::IsWine())
        GTEST_SKIP() << "the link is made on the Linux side";
    TestFolder scratch("lasting-refusal");
    const std::string setup = BuildInstaller(scratch);
    ASSERT_FALSE(setup.empty());
    const std::string report = scratch.Join("report.txt");
    const std::string started = "qm-lasting-started-" + std::to_string(GetCurrentProcessId());
    const std::string hold = "qm-lasting-hold-" + std::to_string(GetCurrentProcessId());
    FileHandle startedEvent(CreateEventA(nullptr, TRUE, FALSE, started.c_str()));
    FileHandle holdEvent(CreateEventA(nullptr, TRUE, FALSE, hold.c_str()));
    ASSERT_TRUE(startedEvent.Valid() && holdEvent.Valid());
    SetEnvironmentVariableA("QM_FIXTURE_REPORT", report.c_str());
    SetEnvironmentVariableA("QM_FIXTURE_STARTED", started.c_str());
    SetEnvironmentVariableA("QM_FIXTURE_HOLD", hold.c_str());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION launcher{};
    std::string commandLine = "\"" + setup + "\"";
    ASSERT_TRUE(CreateProcessA(setup.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               scratch.Path().c_str(), &startup, &launcher));
    FileHandle process(launcher.hProcess);
    FileHandle thread(launcher.hThread);
    SetEnvironmentVariableA("QM_FIXTURE_REPORT", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_STARTED", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_HOLD", nullptr);
    ASSERT_EQ(WaitForSingleObject(startedEvent.Get(), testwin::Scaled(60000)), WAIT_OBJECT_0);

    // While the installer runs: a link in the work folder, to a folder of
    // its own.
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    char id[16];
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(launcher.dwProcessId));
    const std::string work = std::string(appData) + "\\Orvane\\Lumavex\\Quillimark\\" + id;
    ASSERT_TRUE(CreateDirectoryA((work + "\\target").c_str(), nullptr));
    std::string how;
    ASSERT_TRUE(testwin::MakeFolderLink(work, work + "\\link", work + "\\target", &how));
    ASSERT_TRUE(SetEvent(holdEvent.Get()));

    // The installer ends at once; the launcher's wait for helpers is ten
    // minutes. Ended within a few seconds of the pause before the removal:
    const DWORD waited = WaitForSingleObject(process.Get(), testwin::Scaled(30000));
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.Get(), 1);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the launcher waited for what waiting cannot change";
    DWORD status = 1;
    EXPECT_TRUE(GetExitCodeProcess(process.Get(), &status));
    EXPECT_EQ(status, 0u);
    // Kept, link and all.
    EXPECT_TRUE(testwin::Exists(work + "\\lvxrun.exe"));
    EXPECT_TRUE(testwin::Exists(work + "\\target"));
    EXPECT_TRUE(testwin::RemoveFolderLink(work, work + "\\link"));
    TestFolder::RemoveAll(work);
}
