// An installer with its own icon and version record, made by qm-build.exe
// from the real stub (the product, or on x86-64 its twin), read by
// Windows itself: the version functions return every field that was set,
// the icon functions find every size, and the installer still runs,
// unpacks, starts its program and removes its work folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/shared/TestFolder.h"
#include "tests/win/WaitScale.h"
#include "tests/win/WineHelpers.h"
#include "tools/host/ChildProcess.h"
#include "tools/host/WideText.h"

namespace {

// 株式会社 and a parcel beyond the Basic Multilingual Plane, in UTF-8.
const char kCompany[] = "Example \xe6\xa0\xaa\xe5\xbc\x8f\xe4\xbc\x9a\xe7\xa4\xbe \xf0\x9f\x93\xa6";

// One version-resource string: SetUp passes it to the builder as key=value, and the test reads it
// back under the same key.
struct Field {
    const char* key;
    const char* value; // UTF-8
};
const Field kStrings[] = {
    {"CompanyName", kCompany},
    {"FileDescription", "Example Setup"},
    {"ProductName", "Example App"},
    {"LegalCopyright", "(c) 2026 Example"},
    {"OriginalFilename", "ExampleSetup.exe"},
    {"PrivateBuild", "a key of one's own"},
};

// The test icon's images in its file order (tests/scripts/make-test-icon.py).
const int kIconSides[] = {16, 32, 48, 256};

// SetUp builds BrandedSetup.exe in the scratch folder, with the installer fixture as its single
// payload file, lvxrun.exe. Every test in this fixture reads that file.
class Branding : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string program;
        ASSERT_TRUE(TestFolder::ReadFile(testwin::ThroughZ(QM_INSTALLER_FIXTURE), &program));
        // The file name written here must match the --installer argument below.
        ASSERT_TRUE(scratch.WriteFile("src\\lvxrun.exe", program));
        std::vector<std::string> args = {testwin::ThroughZ(QM_BUILD_TOOL), "-q", "--stub", testwin::ThroughZ(QM_STUB),
                                         "--source", scratch.Join("src"), "--installer", "lvxrun.exe",
                                         "--icon", testwin::ThroughZ(QM_TEST_ICON),
                                         "--file-version", "1.2.3.4", "--product-version", "5.6.7"};
        for (const Field& f : kStrings)
            args.insert(args.end(), {"--version-string", std::string(f.key) + "=" + f.value});
        std::string output;
        // --output goes last, after every --version-string pair. On failure the builder's output
        // is shown.
        args.insert(args.end(), {"--output", Setup()});
        ASSERT_EQ(ChildProcess::Run(args, output), 0) << output;
    }

    std::string Setup() const { return scratch.Join("BrandedSetup.exe"); }
    std::wstring WideSetup() const { return WideText::FromUtf8(Setup()); }

    TestFolder scratch{"branding"};
};

TEST_F(Branding, VersionFunctionsReturnEveryField)
{
    DWORD handle = 0;
    // A size of 0 means Windows found no version resource at all.
    const DWORD size = GetFileVersionInfoSizeW(WideSetup().c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(WideSetup().c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00070000u);

    // Still Japanese, code page 932.
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Four bytes hold exactly one language/code-page pair.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 932);

    std::vector<Field> expected(std::begin(kStrings), std::end(kStrings));
    expected.push_back({"FileVersion", "1.2.3.4"});
    expected.push_back({"ProductVersion", "5.6.7.0"});
    for (const Field& f : expected) {
        // The table key joins language 0411 and code page 932 in hex (03A4).
        const std::wstring query = L"\\StringFileInfo\\041103A4\\" + WideText::FromUtf8(f.key);
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << f.key;
        EXPECT_EQ(WideText::ToUtf8(text), f.value) << f.key;
    }
}

TEST_F(Branding, IconFunctionsFindEverySize)
{
    // One group, the installer's icon.
    EXPECT_EQ(ExtractIconExW(WideSetup().c_str(), -1, nullptr, nullptr, 0), 1u);
    HICON large = nullptr, small = nullptr;
    // One large and one small icon extracted from group 0 gives a count of 2. Both handles are
    // destroyed right away.
    ASSERT_EQ(ExtractIconExW(WideSetup().c_str(), 0, &large, &small, 1), 2u);
    if (large != nullptr)
        DestroyIcon(large);
    if (small != nullptr)
        DestroyIcon(small);

    // Loaded as a data file, so its resources can be read without running the installer.
    HMODULE module = LoadLibraryExW(WideSetup().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Windows chooses each size's own image from the group that the
    // launcher loads by name.
    HRSRC found = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14));
    ASSERT_NE(found, nullptr);
    BYTE* group = static_cast<BYTE*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(group, nullptr);
    for (size_t i = 0; i < sizeof kIconSides / sizeof kIconSides[0]; ++i) {
        const int side = kIconSides[i];
        SCOPED_TRACE(side);
        // Expecting i + 1 means the images are numbered 1 to 4 in file order, so side 48 must pick
        // id 3.
        EXPECT_EQ(LookupIconIdFromDirectoryEx(group, TRUE, side, side, LR_DEFAULTCOLOR), static_cast<int>(i + 1));
        HICON icon = static_cast<HICON>(LoadImageW(module, L"MAINICON", IMAGE_ICON, side, side, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        // A monochrome icon has no colour bitmap. Its mask has the same width, so the width check
        // still holds.
        ASSERT_NE(GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap), 0);
        EXPECT_EQ(bitmap.bmWidth, side);
        // GetIconInfo returns bitmaps that the caller must delete.
        if (info.hbmColor != nullptr)
            DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr)
            DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
}

TEST_F(Branding, InstallerStillRunsAndRemovesItsFolder)
{
    const std::string report = scratch.Join("report.txt");
    SetEnvironmentVariableA("QM_FIXTURE_REPORT", report.c_str());
    // The path is quoted because it may contain blanks. /branded is expected back in the report
    // after /quillimarkmode.
    std::wstring line = L"\"" + WideSetup() + L"\" /branded";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // If the wait times out, GetExitCodeProcess runs before the process is terminated and yields
    // the still-active code, so the exit-code check fails as well.
    const DWORD waited = WaitForSingleObject(process.hProcess, testwin::Scaled(60000));
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    if (waited != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running; message boxes:" << testwin::MessageBoxTexts(process.dwProcessId);
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Cleared so that later tests do not pass this report path to their own children.
    SetEnvironmentVariableA("QM_FIXTURE_REPORT", nullptr);
    EXPECT_EQ(exitCode, 0u);

    std::string text;
    ASSERT_TRUE(TestFolder::ReadFile(report, &text));
    EXPECT_NE(text.find("/quillimarkmode /branded"), std::string::npos) << text;
    // Matching "\nend" requires the end line to follow earlier report lines.
    EXPECT_NE(text.find("\nend"), std::string::npos) << text;
    char appData[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    char id[16];
    // The work folder is named by the installer's process id as eight upper-case hex digits: id
    // 0x1A4 gives "000001A4".
    std::snprintf(id, sizeof id, "%08lX", static_cast<unsigned long>(process.dwProcessId));
    const std::string workFolder = std::string(appData) + "\\Orvane\\Lumavex\\Quillimark\\" + id;
    EXPECT_EQ(GetFileAttributesA(workFolder.c_str()), INVALID_FILE_ATTRIBUTES) << workFolder;
}

} // namespace
