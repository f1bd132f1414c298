// HostProgram on Windows: wmain, a UTF-8 console, GetModuleFileNameW.
#include "tools/host/HostProgram.h"

#include <windows.h>

#include "tools/host/WideText.h"

namespace {

// Messages are UTF-8; the console shows them as such while the tool runs.
class ConsoleCodePage {
public:
    ConsoleCodePage() : saved_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
    ~ConsoleCodePage()
    {
        if (saved_ != 0)
            SetConsoleOutputCP(saved_);
    }
    ConsoleCodePage(const ConsoleCodePage&) = delete;
    ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

private:
    UINT saved_;
};

} // namespace

std::string HostProgram::OwnPath()
{
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return std::string();
    return WideText::ToUtf8(path, static_cast<int>(n));
}

int wmain(int argc, wchar_t** argv)
{
    ConsoleCodePage console;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(WideText::ToUtf8(argv[i]));
    return QmBuildMain(args);
}
