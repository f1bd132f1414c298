// The installer launch, wait and clean-up, against the installer fixture.
// Built twice: test_launch_shell runs where Windows reports version 6.1
// (start through the shell with "runas"), test_launch_process where it
// reports 5.2 (process creation); the Wine prefix of these tests gives each
// program its version by name.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <shellapi.h>
#include <tlhelp32.h>

#include "launcher/ExitStatus.h"
#include "tests/win/LaunchScenario.h"
#include "tests/win/ShiftJisText.h"
#include "tests/win/WaitScale.h"
#include "tests/win/WineHelpers.h"

#ifndef QM_LAUNCH_BY_SHELL
#error "QM_LAUNCH_BY_SHELL (1: Windows 6 and later, 0: before) must be defined"
#endif

namespace {

// Every test here depends on the Windows version the program is shown.
void ExpectVersionOfThisBuild()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    const bool byShell = version.dwMajorVersion >= 6;
    ASSERT_EQ(byShell, QM_LAUNCH_BY_SHELL != 0)
        << "Windows reports " << version.dwMajorVersion << "." << version.dwMinorVersion
        << ": run this program in the launch tests' Wine prefix (ctest sets it up), which gives it its version";
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Parent(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

// While set, every process refuses to be opened (access denied), as the
// processes of an installer elevated under another account do for a
// standard user's launcher: not even a program's path can be read.
bool refuseOpeningProcesses = false;

HANDLE WINAPI RefusingOpenProcess(DWORD access, BOOL inherit, DWORD id)
{
    using OpenFn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);
    static const OpenFn realOpen = reinterpret_cast<OpenFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "OpenProcess")));
    if (!refuseOpeningProcesses)
        return realOpen(access, inherit, id);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// While set, no process's memory can be read, as a 32-bit program on a
// 64-bit Windows cannot read a 64-bit process's.
bool refuseReadingProcesses = false;

using ReadFn = BOOL(WINAPI*)(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T*);
const ReadFn realRead = reinterpret_cast<ReadFn>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ReadProcessMemory")));

BOOL WINAPI RefusingReadProcessMemory(HANDLE process, LPCVOID at, LPVOID into, SIZE_T size, SIZE_T* read)
{
    if (!refuseReadingProcesses)
        return realRead(process, at, into, size, read);
    SetLastError(ERROR_PARTIAL_COPY);
    return FALSE;
}

// While set, NtQueryInformationProcess answers for a process's command line
// (ProcessCommandLineInformation), as from Windows 8.1 on, which Wine does
// not: a UNICODE_STRING and the text after it. The stand-in reads the text
// from the process's memory itself.
bool answerCommandLines = false;

using QueryFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
const QueryFn realQuery = reinterpret_cast<QueryFn>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));

LONG WINAPI CommandLineAnsweringQuery(HANDLE process, ULONG kind, PVOID into, ULONG size, PULONG given)
{
    constexpr ULONG kCommandLineInformation = 60;
    if (kind != kCommandLineInformation || !answerCommandLines)
        return realQuery(process, kind, into, size, given);
    struct Text {
        USHORT length;
        USHORT room;
        wchar_t* text;
    };
    struct {
        LONG status;
        char* block;
        ULONG_PTR rest[4];
    } basic;
    char* parameters = nullptr;
    Text line{};
    HANDLE reading = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetProcessId(process));
    const bool read =
        reading != nullptr && realQuery(reading, 0, &basic, sizeof basic, nullptr) == 0 &&
        realRead(reading, basic.block + (sizeof(void*) == 8 ? 0x20 : 0x10), &parameters, sizeof parameters, nullptr) &&
        realRead(reading, parameters + (sizeof(void*) == 8 ? 0x70 : 0x40), &line, sizeof line, nullptr) &&
        sizeof line + line.length <= size &&
        realRead(reading, line.text, static_cast<char*>(into) + sizeof line, line.length, nullptr);
    if (reading != nullptr)
        CloseHandle(reading);
    if (!read)
        return static_cast<LONG>(0xC0000022); // STATUS_ACCESS_DENIED
    line.room = line.length;
    line.text = reinterpret_cast<wchar_t*>(static_cast<char*>(into) + sizeof line);
    std::memcpy(into, &line, sizeof line);
    return 0;
}

// While set, the process list leaves out every process of this program
// file name (upper and lower case alike), as a look a few times a second
// misses a program that lives less than a poll.
std::string unseenProgram;

using ListFn = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);

// The entry that next gives, skipping the unseen program.
BOOL NextSeen(ListFn next, HANDLE list, PROCESSENTRY32* entry, BOOL found)
{
    while (found && !unseenProgram.empty() && lstrcmpiA(entry->szExeFile, unseenProgram.c_str()) == 0)
        found = next(list, entry);
    return found;
}

ListFn RealListFunction(const char* name)
{
    return reinterpret_cast<ListFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

BOOL WINAPI FirstSeenProcess(HANDLE list, PROCESSENTRY32* entry)
{
    static const ListFn realFirst = RealListFunction("Process32First");
    static const ListFn realNext = RealListFunction("Process32Next");
    return NextSeen(realNext, list, entry, realFirst(list, entry));
}

BOOL WINAPI NextSeenProcess(HANDLE list, PROCESSENTRY32* entry)
{
    static const ListFn realNext = RealListFunction("Process32Next");
    return NextSeen(realNext, list, entry, realNext(list, entry));
}

// A run whose installer left a helper that waits 5 s and then reads the
// work folder: the helper found every file, and the work folder went only
// after the helper's wait and the pause; the installer's code is the status.
void ExpectHelperWaitedFor(const LaunchScenario& scenario)
{
    EXPECT_EQ(scenario.Reported("helper"), std::vector<std::string>{"read"}) << scenario.ReportText();
    ASSERT_EQ(scenario.CompleteReports(), 1u);
    const uint32_t endedAt = static_cast<uint32_t>(std::stoul(scenario.Reported("tick").at(0)));
    ASSERT_TRUE(scenario.Removed());
    EXPECT_GE(scenario.RemovedAt() - endedAt, 5000u + 1900u);
    EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
}

// The helper's process id, from its report line, ended: it would outlast the test.
void EndHelper(const LaunchScenario& scenario)
{
    for (const std::string& id : scenario.Reported("helperpid")) {
        HANDLE helper = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(id));
        if (helper != nullptr) {
            TerminateProcess(helper, 0);
            WaitForSingleObject(helper, testwin::Scaled(10000));
            CloseHandle(helper);
        }
    }
}

// A program that runs before the launcher starts, so that none of what it
// starts is one of the launcher's descendants: once the event comes, it
// starts program (a copy of the installer fixture, by whatever path) as a
// helper that reads every file beside it after delay milliseconds.
class Broker {
public:
    Broker(const std::string& event, const std::string& program, const std::string& report, DWORD delay)
    {
        SetEnvironmentVariableA("QM_FIXTURE_BROKER", event.c_str());
        SetEnvironmentVariableA("QM_FIXTURE_BROKER_RUN", program.c_str());
        SetEnvironmentVariableA("QM_FIXTURE_BROKER_DELAY", std::to_string(delay).c_str());
        SetEnvironmentVariableA("QM_FIXTURE_REPORT", report.c_str());
        std::string line = "\"" + testwin::OwnFolder() + "\\installer_fixture.exe\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
        for (const char* name : {"QM_FIXTURE_BROKER", "QM_FIXTURE_BROKER_RUN", "QM_FIXTURE_BROKER_DELAY",
                                 "QM_FIXTURE_REPORT"})
            SetEnvironmentVariableA(name, nullptr);
    }
    ~Broker()
    {
        if (!started_)
            return;
        WaitForSingleObject(info_.hProcess, testwin::Scaled(30000));
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;
    bool Started() const { return started_ != 0; }

private:
    PROCESS_INFORMATION info_{};
    BOOL started_ = FALSE;
};

// While set, a start through the shell gives back no process, as when the
// shell hands the file to a program that is already running.
bool noProcessFromTheShell = false;

// While not 0, the shell refuses with this error before starting anything:
// as Windows Vista's does for a command line of a program longer than
// shellLimit units (2,082: its error, never a cut), or always (shellLimit
// 0) as when the user declines the elevation prompt.
DWORD shellRefusal = 0;
size_t shellLimit = 0;

BOOL WINAPI ShellWithoutProcess(SHELLEXECUTEINFOA* request)
{
    using ShellFn = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
    static const ShellFn realShell = reinterpret_cast<ShellFn>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "ShellExecuteExA")));
    // The command line that the shell makes: the file in quotes, a blank,
    // the parameters.
    const size_t units = std::strlen(request->lpFile) + 3 + std::strlen(request->lpParameters);
    if (shellRefusal != 0 && units > shellLimit) {
        SetLastError(shellRefusal);
        return FALSE;
    }
    const BOOL started = realShell(request);
    if (started && noProcessFromTheShell && request->hProcess != nullptr) {
        CloseHandle(request->hProcess);
        request->hProcess = nullptr;
    }
    return started;
}

// What the restart request found: when it came, what was left of the work
// folder then, and the status the launcher would end with.
struct RestartRequest {
    bool asked = false;
    uint32_t tick = 0;
    bool workFolderThere = false;
    bool wholeThen = false; // the installer and setup.ini both there
    uint32_t status = 0;
};

// The scenario whose restart request is recorded; none: every request is
// refused. No test here may end the Wine session.
const LaunchScenario* restartWatched = nullptr;
RestartRequest restartRequest;

BOOL WINAPI RecordingExitWindows(UINT, DWORD)
{
    if (restartWatched == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    restartRequest.asked = true;
    restartRequest.tick = GetTickCount();
    restartRequest.workFolderThere = Exists(restartWatched->WorkFolder());
    restartRequest.wholeThen =
        Exists(restartWatched->Installer()) && Exists(restartWatched->WorkFolder() + "\\setup.ini");
    restartRequest.status = restartWatched->Recorder().ExitStatus();
    return TRUE;
}

} // namespace

#if defined(_WIN64)
#define QM_SHELL_SLOT "__imp_ShellExecuteExA"
#else
#define QM_SHELL_SLOT "__imp__ShellExecuteExA@4"
#endif
extern "C" {
// Every start through the shell in this program goes through this slot
// (the tests here run on code page 932 with plain paths: the ANSI route).
BOOL(WINAPI* qmShellSlot)(SHELLEXECUTEINFOA*) __asm__(QM_SHELL_SLOT) = ShellWithoutProcess;
}

#if defined(_WIN64)
#define QM_OPEN_PROCESS_SLOT "__imp_OpenProcess"
#else
#define QM_OPEN_PROCESS_SLOT "__imp__OpenProcess@12"
#endif
extern "C" {
// Every call of OpenProcess in this program goes through this slot.
HANDLE(WINAPI* qmOpenProcessSlot)(DWORD, BOOL, DWORD) __asm__(QM_OPEN_PROCESS_SLOT) = RefusingOpenProcess;
}

extern "C" {
// The process list's functions are called through the import library's
// thunks (tlhelp32.h declares no import): these take their place in this
// program.
BOOL WINAPI Process32First(HANDLE list, PROCESSENTRY32* entry)
{
    return FirstSeenProcess(list, entry);
}
BOOL WINAPI Process32Next(HANDLE list, PROCESSENTRY32* entry)
{
    return NextSeenProcess(list, entry);
}
}

#if defined(_WIN64)
#define QM_READ_PROCESS_SLOT "__imp_ReadProcessMemory"
#else
#define QM_READ_PROCESS_SLOT "__imp__ReadProcessMemory@20"
#endif
extern "C" {
// Every read of another process's memory in this program goes through this slot.
BOOL(WINAPI* qmReadProcessSlot)(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T*) __asm__(QM_READ_PROCESS_SLOT) =
    RefusingReadProcessMemory;
}

#if defined(_WIN64)
#define QM_QUERY_PROCESS_SLOT "__imp_NtQueryInformationProcess"
#else
#define QM_QUERY_PROCESS_SLOT "__imp__NtQueryInformationProcess@20"
#endif
extern "C" {
// Every question about a process in this program goes through this slot.
LONG(WINAPI* qmQueryProcessSlot)(HANDLE, ULONG, PVOID, ULONG, PULONG) __asm__(QM_QUERY_PROCESS_SLOT) =
    CommandLineAnsweringQuery;
}

#if defined(_WIN64)
#define QM_EXIT_WINDOWS_SLOT "__imp_ExitWindowsEx"
#else
#define QM_EXIT_WINDOWS_SLOT "__imp__ExitWindowsEx@8"
#endif
extern "C" {
// Every restart request in this program goes through this slot: recorded,
// never made.
BOOL(WINAPI* qmExitWindowsSlot)(UINT, DWORD) __asm__(QM_EXIT_WINDOWS_SLOT) = RecordingExitWindows;
}

// The whole way through: started from the work folder with the switch,
// windows hidden while it runs, waited for, the work folder removed two
// seconds after its end and nothing else. The work folder's path has blanks
// and a program is planted where an unquoted command line would find it.
TEST(Launch, RunsTheInstallerWaitsAndRemovesTheWorkFolderAfterThePause)
{
    ExpectVersionOfThisBuild();
    LaunchScenario scenario("launch-run", true);
    ASSERT_TRUE(scenario.PlaceInstaller());
#if QM_LAUNCH_BY_SHELL
    // No restart: its code is 3386 (0xD3A), which these low 16 bits repeat.
    const uint32_t exitCode = 0x10D3A;
#else
    const uint32_t exitCode = 0;
#endif
    scenario.Run(exitCode);

    // The launcher ends with the installer's own code.
    EXPECT_EQ(scenario.Recorder().ExitStatus(), exitCode);

    // One run, of the installer itself; the planted program never ran.
    EXPECT_EQ(scenario.Reported("module"), std::vector<std::string>{scenario.Installer()});
    ASSERT_EQ(scenario.CompleteReports(), 1u);

    const std::string commandLine = scenario.Reported("commandline").at(0);
#if QM_LAUNCH_BY_SHELL
    // The shell builds the command line from file and parameters.
    EXPECT_NE(commandLine.find(scenario.Installer()), std::string::npos) << commandLine;
    const std::string tail = " /quillimarkmode";
    ASSERT_GE(commandLine.size(), tail.size());
    EXPECT_EQ(commandLine.substr(commandLine.size() - tail.size()), tail) << commandLine;
#else
    // The path in quotes, the switch the last token.
    EXPECT_EQ(commandLine, "\"" + scenario.Installer() + "\" /quillimarkmode");
#endif
    // Either way it runs in its own folder, the work folder.
    EXPECT_EQ(scenario.Reported("folder"), std::vector<std::string>{scenario.WorkFolder()});

    // Everything extraction left was there while it ran.
    std::vector<std::string> beside = scenario.Reported("beside");
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"data", "lvxrun.exe", "setup.ini"})) << scenario.ReportText();

    // Hidden once started, while the installer still ran; nothing shown.
    EXPECT_EQ(scenario.Recorder().Kinds(), "hide");
    EXPECT_EQ(scenario.Reported("hold"), std::vector<std::string>{"yes"});

    // Removed, and not before two seconds after the installer's end (a
    // little is allowed for the tick count's granularity).
    ASSERT_TRUE(scenario.Removed());
    const uint32_t endedAt = static_cast<uint32_t>(std::stoul(scenario.Reported("tick").at(0)));
    EXPECT_GE(scenario.RemovedAt() - endedAt, 1900u);
    // Only the work folder: its parent and the planted program stay.
    EXPECT_TRUE(Exists(Parent(scenario.WorkFolder())));
    EXPECT_TRUE(Exists(scenario.Planted()));
}

// An installer that starts a helper from the work folder and ends at once
// (a self-relaunch, an extracted setup engine): the work folder stays until
// the helper has ended too, so the helper still reads every file there
// five seconds after the installer's end. Also when the launcher cannot
// open the installer's processes (elevated under another account): the
// helper is found as the installer's child all the same.
TEST(Launch, WaitsForProgramsLeftRunningFromTheWorkFolder)
{
    ExpectVersionOfThisBuild();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "processes refuse to be opened" : "processes can be opened");
        LaunchScenario scenario("launch-helper", false);
        ASSERT_TRUE(scenario.PlaceInstaller());
        SetEnvironmentVariableA("QM_FIXTURE_HELPER", "5000");
        refuseOpeningProcesses = refused;
        scenario.Run(0);
        refuseOpeningProcesses = false;
        SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);

        ExpectHelperWaitedFor(scenario);
    }
}

// An application that the installer starts at its end from where it was
// installed, in its own folder, and that stays open (the user works with
// it): it has nothing to do with the work folder. The launcher ends after
// the usual pause and removes the work folder; the application runs on.
// Also when its memory cannot be read, as a 64-bit application's cannot
// by the 32-bit launcher, where Windows hands out command lines (8.1 on).
TEST(Launch, AnApplicationStartedAtTheEndFromElsewhereIsNotWaitedFor)
{
    ExpectVersionOfThisBuild();
    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "process memory cannot be read, Windows hands out command lines"
                                : "process memory can be read");
        LaunchScenario scenario("launch-application", false);
        ASSERT_TRUE(scenario.PlaceInstaller());
        const std::string application = scenario.PlaceElsewhere("application.exe");
        ASSERT_FALSE(application.empty());
        SetEnvironmentVariableA("QM_FIXTURE_HELPER", std::to_string(testwin::Scaled(120000)).c_str());
        SetEnvironmentVariableA("QM_FIXTURE_HELPER_AT", application.c_str());
        const DWORD limit = testwin::Scaled(30000);
        refuseReadingProcesses = answerCommandLines = unreadable;
        scenario.Run(0, false, limit);
        refuseReadingProcesses = answerCommandLines = false;
        const DWORD returned = GetTickCount();
        SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);
        SetEnvironmentVariableA("QM_FIXTURE_HELPER_AT", nullptr);

        ASSERT_EQ(scenario.CompleteReports(), 1u) << scenario.ReportText();
        EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
        const uint32_t endedAt = static_cast<uint32_t>(std::stoul(scenario.Reported("tick").at(0)));
        EXPECT_LT(returned - endedAt, 2000u + testwin::Scaled(3000)) << "the application was waited for";
        EXPECT_TRUE(scenario.Removed());
        ASSERT_TRUE(scenario.AwaitReported("helperpid", testwin::Scaled(30000))) << scenario.ReportText();
        EXPECT_TRUE(scenario.Reported("helper").empty()) << "the application ended before the launcher";
        EndHelper(scenario);
    }
}

// A helper that does not run from the work folder but is handed it on its
// command line (a package engine started on a package there, rundll32 on
// a DLL there) and reads it only seconds later: it is waited for, and
// finds every file.
TEST(Launch, WaitsForAHelperWhoseCommandLineNamesTheWorkFolder)
{
    ExpectVersionOfThisBuild();
    LaunchScenario scenario("launch-named", false);
    ASSERT_TRUE(scenario.PlaceInstaller());
    const std::string engine = scenario.PlaceElsewhere("engine.exe");
    ASSERT_FALSE(engine.empty());
    SetEnvironmentVariableA("QM_FIXTURE_HELPER", "5000");
    SetEnvironmentVariableA("QM_FIXTURE_HELPER_AT", engine.c_str());
    SetEnvironmentVariableA("QM_FIXTURE_HELPER_NAMES", "1");
    scenario.Run(0);
    SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_HELPER_AT", nullptr);
    SetEnvironmentVariableA("QM_FIXTURE_HELPER_NAMES", nullptr);

    ExpectHelperWaitedFor(scenario);
}

// The same helper started through a parent that no look ever sees: an
// intermediate that starts it and ends at once (`cmd /c start`), or the
// installer itself when it starts the helper and ends before the first
// look (a self-relaunch). The helper is still known as a descendant: the
// installer by the id its start gave, the intermediate's child as one
// whose parent appeared and ended while a descendant ran.
TEST(Launch, WaitsForAHelperStartedThroughAParentThatNoLookSaw)
{
    ExpectVersionOfThisBuild();
    for (const char* unseen : {"relay.exe", "lvxrun.exe"}) {
        SCOPED_TRACE(std::string("never seen: ") + unseen);
        LaunchScenario scenario("launch-relayed", false);
        ASSERT_TRUE(scenario.PlaceInstaller());
        const std::string engine = scenario.PlaceElsewhere("engine.exe");
        const std::string relay = scenario.PlaceElsewhere("relay.exe");
        ASSERT_FALSE(engine.empty() || relay.empty());
        SetEnvironmentVariableA("QM_FIXTURE_HELPER", "5000");
        SetEnvironmentVariableA("QM_FIXTURE_HELPER_AT", engine.c_str());
        SetEnvironmentVariableA("QM_FIXTURE_HELPER_NAMES", "1");
        SetEnvironmentVariableA("QM_FIXTURE_HELPER_RELAY", std::string(unseen) == "relay.exe" ? relay.c_str() : nullptr);
        unseenProgram = unseen;
        scenario.Run(0);
        unseenProgram.clear();
        for (const char* name : {"QM_FIXTURE_HELPER", "QM_FIXTURE_HELPER_AT", "QM_FIXTURE_HELPER_NAMES",
                                 "QM_FIXTURE_HELPER_RELAY"})
            SetEnvironmentVariableA(name, nullptr);

        ExpectHelperWaitedFor(scenario);
    }
}

// A program that runs from the work folder but was not started by the
// installer (here by a program that ran before the launcher: an agent, a
// scheduled task) and whose path spells the work folder otherwise: through
// a drive letter mapped onto the application-data folder, or in short
// names. It is found by the folder's identity: the work folder stays until
// it has ended.
TEST(Launch, WaitsForProgramsRunningFromTheWorkFolderUnderAnotherSpelling)
{
    ExpectVersionOfThisBuild();
    const struct {
        const char* what;
        bool mapped;
    } cases[] = {{"a drive letter mapped onto the application-data folder", true}, {"short names", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Below a stand-in for the application-data folder with long names
        // ("Documents and Settings", "Application Data").
        LaunchScenario scenario("launch-spelling", true);
        ASSERT_TRUE(scenario.PlaceInstaller());
        const std::string& installer = scenario.Installer();
        const std::string scratch = Parent(Parent(Parent(scenario.Base())));
        const std::string drive = testwin::FreeDrive();
        std::string spelled;
        if (c.mapped) {
            ASSERT_FALSE(drive.empty());
            ASSERT_TRUE(testwin::MapDrive(scratch, drive, scenario.Base())) << drive << " onto " << scenario.Base();
            spelled = drive + installer.substr(scenario.Base().size());
        } else {
            char shortPath[MAX_PATH] = {};
            ASSERT_GT(GetShortPathNameA(installer.c_str(), shortPath, MAX_PATH), 0u);
            spelled = shortPath;
        }
        ASSERT_NE(spelled, installer);
        ASSERT_TRUE(Exists(spelled)) << spelled;

        const std::string event = "qm-launch-spelling-" + std::to_string(GetCurrentProcessId());
        HANDLE started = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        ASSERT_NE(started, nullptr);
        {
            Broker broker(event, spelled, scenario.ReportPath(), 5000);
            ASSERT_TRUE(broker.Started());
            SetEnvironmentVariableA("QM_FIXTURE_STARTED", event.c_str());
            scenario.Run(0);
            SetEnvironmentVariableA("QM_FIXTURE_STARTED", nullptr);
        }
        CloseHandle(started);
        if (c.mapped) {
            EXPECT_TRUE(testwin::UnmapDrive(scratch, drive));
        }

        EXPECT_EQ(scenario.Reported("helper"), std::vector<std::string>{"read"}) << scenario.ReportText();
        ASSERT_TRUE(scenario.Removed());
        EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
    }
}

// A helper that stays (a tray agent started from the work folder, an
// engine that waits for a restart that nobody asks for): the launcher
// gives it up at its limit, ends with the installer's code and leaves the
// work folder whole for a later launcher's sweep. Nothing is removed under
// the helper, which is still running when the launcher has ended.
TEST(Launch, GivesUpOnAHelperThatStaysAndLeavesTheWorkFolderWhole)
{
    ExpectVersionOfThisBuild();
    LaunchScenario scenario("launch-stays", false);
    ASSERT_TRUE(scenario.PlaceInstaller());
    SetEnvironmentVariableA("QM_FIXTURE_HELPER", std::to_string(testwin::Scaled(120000)).c_str());
    scenario.Run(0, false, testwin::Scaled(3000));
    SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);

    EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
    ASSERT_EQ(scenario.Reported("helperpid").size(), 1u) << scenario.ReportText();
    EXPECT_TRUE(scenario.Reported("helper").empty()) << "the helper ended before the launcher";
    EXPECT_FALSE(scenario.Removed());
    EXPECT_TRUE(Exists(scenario.Installer()));
    EXPECT_TRUE(Exists(scenario.WorkFolder() + "\\setup.ini"));
    EndHelper(scenario);
}

// An installer that sends a blocking broadcast (as many do after changing
// the environment) while the launcher waits for it: the launcher's
// top-level window answers it, so both go on; its own events (a timer tick,
// a close) stay queued and nothing of the launcher runs meanwhile.
TEST(Launch, AnswersABroadcastWhileItWaitsAndRunsNoEventOfItsOwn)
{
    ExpectVersionOfThisBuild();
    LaunchScenario scenario("launch-broadcast", false);
    ASSERT_TRUE(scenario.PlaceInstaller());
    const HWND window = scenario.Recorder().ProgressWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(SetTimer(window, 1, 10, nullptr), 0u);
    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));

    scenario.Run(0, true);

    EXPECT_EQ(scenario.Reported("broadcast"), std::vector<std::string>{"answered"}) << scenario.ReportText();
    ASSERT_EQ(scenario.CompleteReports(), 1u);
    EXPECT_EQ(scenario.Recorder().Kinds(), "hide answered");
    // What was posted is still there for the launcher's own loop.
    MSG message;
    EXPECT_TRUE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_TRUE(PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE));
    KillTimer(window, 1);
    ASSERT_TRUE(scenario.Removed());
}

// No installer in the work folder: the message, no hiding, and the same
// pause and clean-up. This one uses the real application-data folder.
TEST(Launch, MissingInstallerIsReportedAndTheWorkFolderStillRemoved)
{
    ExpectVersionOfThisBuild();
    LaunchScenario scenario("launch-missing", false);
    scenario.Run(0);

    EXPECT_TRUE(scenario.Reported("module").empty());
    const std::vector<LaunchRecorder::Event>& events = scenario.Recorder().Events();
    ASSERT_EQ(scenario.Recorder().Kinds(), "message");
    EXPECT_EQ(ShiftJisToUtf8(events[0].text), u8"プログラムを実行できませんでした。");
    EXPECT_EQ(ShiftJisToUtf8(events[0].caption), u8"エラー");
    EXPECT_EQ(events[0].style, 16u);
    EXPECT_EQ(scenario.Recorder().ExitStatus(), ExitStatus::kCannotRun);

    ASSERT_TRUE(scenario.Removed());
    EXPECT_GE(scenario.RemovedAt() - events[0].tick, 1900u);
    EXPECT_TRUE(Exists(Parent(scenario.WorkFolder())));
}

// A command line longer than Windows takes (32,767 units with the
// terminator) is never cut: the launcher says that the program cannot run
// and ends with 9108. One that just fits runs whole.
TEST(Launch, ACommandLineThatWindowsCannotTakeIsRefusedNotCut)
{
    ExpectVersionOfThisBuild();
    for (const size_t over : {0u, 1u}) {
        SCOPED_TRACE(over != 0 ? "one unit over" : "at the limit");
        LaunchScenario scenario("launch-long", false);
        ASSERT_TRUE(scenario.PlaceInstaller());
        const std::string head = "\"" + scenario.Installer() + "\" /quillimarkmode ";
        const std::string arguments = "/" + std::string(32766 - head.size() - 1 + over, 'x');
        scenario.Run(0, false, kHelperWaitLimit, arguments);
        if (over == 0) {
            const std::vector<std::string> lines = scenario.Reported("commandline");
            ASSERT_EQ(lines.size(), 1u) << "the installer did not run";
            EXPECT_EQ(lines[0].size(), 32766u);
            EXPECT_EQ(lines[0].substr(lines[0].size() - arguments.size()), arguments);
            EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
            continue;
        }
        EXPECT_TRUE(scenario.Reported("module").empty()) << "the installer ran";
        ASSERT_EQ(scenario.Recorder().Kinds(), "message");
        EXPECT_EQ(ShiftJisToUtf8(scenario.Recorder().Events()[0].text), u8"プログラムを実行できませんでした。");
        EXPECT_EQ(scenario.Recorder().ExitStatus(), ExitStatus::kCannotRun);
        EXPECT_TRUE(scenario.Removed());
    }
}

// An installer that ends with 3386 asks for a restart, which ends the
// session and the launcher with it soon after the request: the launcher
// first pauses and removes the work folder, sets its status, and only then
// asks. A helper still running from the work folder (an engine waiting for
// the restart) is not waited for: the work folder stays whole and the
// request comes at once after the pause.
TEST(Launch, ARestartIsAskedForOnceTheWorkFolderIsSettled)
{
    ExpectVersionOfThisBuild();
    for (const bool helper : {false, true}) {
        SCOPED_TRACE(helper ? "a helper stays" : "no helper");
        LaunchScenario scenario("launch-restart", false);
        ASSERT_TRUE(scenario.PlaceInstaller());
        if (helper)
            SetEnvironmentVariableA("QM_FIXTURE_HELPER", std::to_string(testwin::Scaled(120000)).c_str());
        restartRequest = RestartRequest();
        restartWatched = &scenario;
        scenario.Run(3386);
        restartWatched = nullptr;
        SetEnvironmentVariableA("QM_FIXTURE_HELPER", nullptr);

        ASSERT_EQ(scenario.CompleteReports(), 1u) << scenario.ReportText();
        ASSERT_TRUE(restartRequest.asked);
        // Accepted: nothing shown.
        EXPECT_EQ(scenario.Recorder().Kinds(), "hide");
        EXPECT_EQ(restartRequest.status, 3386u) << "the status is set before the request";
        EXPECT_EQ(scenario.Recorder().ExitStatus(), 3386u);
        const uint32_t endedAt = static_cast<uint32_t>(std::stoul(scenario.Reported("tick").at(0)));
        EXPECT_GE(restartRequest.tick - endedAt, 1900u) << "the request came before the pause";
        if (!helper) {
            EXPECT_FALSE(restartRequest.workFolderThere) << "the request came before the removal";
            ASSERT_TRUE(scenario.Removed());
            continue;
        }
        EXPECT_TRUE(restartRequest.wholeThen);
        EXPECT_LT(restartRequest.tick - endedAt, 2000u + testwin::Scaled(3000)) << "the helper was waited for";
        // It may report only now: it was not waited for.
        ASSERT_TRUE(scenario.AwaitReported("helperpid", testwin::Scaled(30000))) << scenario.ReportText();
        EXPECT_TRUE(scenario.Reported("helper").empty()) << "the helper ended before the launcher";
        EXPECT_FALSE(scenario.Removed());
        EXPECT_TRUE(Exists(scenario.Installer()));
        EXPECT_TRUE(Exists(scenario.WorkFolder() + "\\setup.ini"));
        EndHelper(scenario);
    }
}

#if QM_LAUNCH_BY_SHELL
// The shell may hand the installer to a program that is already running and
// give back no process: there is no exit code to wait for. The launcher
// still waits for what runs from the work folder (here the installer
// itself), removes the work folder only after it, and ends with 9109.
#if QM_LAUNCH_BY_SHELL
// The shell's own refusals: a command line longer than the shell of
// Windows Vista takes (2,082 units), and a declined elevation prompt. The
// installer never runs, the user is told, the launcher ends with 9108 and
// the work folder goes; at the shell's limit the arguments arrive whole.
TEST(Launch, WhatTheShellRefusesIsReportedNotCut)
{
    ExpectVersionOfThisBuild();
    const struct {
        const char* what;
        DWORD refusal;
        size_t limit;
        size_t units; // the command line's
        bool runs;
    } cases[] = {
        {"Vista's shell, at its limit", ERROR_INSUFFICIENT_BUFFER, 2082, 2082, true},
        {"Vista's shell, one unit over", ERROR_INSUFFICIENT_BUFFER, 2082, 2083, false},
        {"elevation declined", ERROR_CANCELLED, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchScenario scenario("launch-shell-refusal", false);
        ASSERT_TRUE(scenario.PlaceInstaller());
        const size_t head = scenario.Installer().size() + 3 + std::strlen("/quillimarkmode ");
        const std::string arguments = c.units > head ? "/" + std::string(c.units - head - 1, 'x') : "/S";
        shellRefusal = c.refusal;
        shellLimit = c.limit;
        scenario.Run(0, false, kHelperWaitLimit, arguments);
        shellRefusal = 0;
        if (c.runs) {
            const std::vector<std::string> lines = scenario.Reported("commandline");
            ASSERT_EQ(lines.size(), 1u) << "the installer did not run";
            EXPECT_EQ(lines[0].substr(lines[0].size() - arguments.size()), arguments);
            EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
        } else {
            EXPECT_TRUE(scenario.Reported("module").empty()) << "the installer ran";
            ASSERT_EQ(scenario.Recorder().Kinds(), "message");
            EXPECT_EQ(ShiftJisToUtf8(scenario.Recorder().Events()[0].text), u8"プログラムを実行できませんでした。");
            EXPECT_EQ(scenario.Recorder().ExitStatus(), ExitStatus::kCannotRun);
        }
        EXPECT_TRUE(scenario.Removed());
    }
}
#endif

TEST(Launch, NoProcessFromTheShellIsWaitedForAndEndsWith9109)
{
    ExpectVersionOfThisBuild();
    LaunchScenario scenario("launch-no-process", false);
    ASSERT_TRUE(scenario.PlaceInstaller());
    noProcessFromTheShell = true;
    scenario.Run(0);
    noProcessFromTheShell = false;

    ASSERT_EQ(scenario.CompleteReports(), 1u) << scenario.ReportText();
    EXPECT_EQ(scenario.Recorder().ExitStatus(), ExitStatus::kWaitFailed);
    ASSERT_TRUE(scenario.Removed());
    const uint32_t endedAt = static_cast<uint32_t>(std::stoul(scenario.Reported("tick").at(0)));
    EXPECT_GE(scenario.RemovedAt() - endedAt, 1900u);
}
#endif
