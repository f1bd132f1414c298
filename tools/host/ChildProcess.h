// ChildProcess: runs a program with an argument list (no shell, so no
// quoting trouble on POSIX hosts), waits for it and collects what it wrote
// to its standard output and error.
#pragma once
#include <string>
#include <vector>

class ChildProcess {
public:
    // argv[0] is looked up in PATH when it holds no path separator.
    // Returns the exit status, or -1 (with `output` saying why) when the
    // program could not be started or did not end normally.
    static int Run(const std::vector<std::string>& argv, std::string& output);
    // The same for one command line given to the shell: /bin/sh -c on POSIX
    // hosts, cmd.exe /d /s /c on Windows.
    static int RunShell(const std::string& command, std::string& output);
    // A path quoted for that shell's command line.
    static std::string QuoteForShell(const std::string& path);
    // Whether Run would find `program`: a path to a program file, or a name
    // without a path separator found in PATH as Run looks it up (on
    // Windows with ".exe" added when it has no extension).
    static bool CanStart(const std::string& program);

    // The command line that Windows programs split back into argv: each
    // argument quoted as the C runtime's parser expects. Public for tests.
    static std::string QuoteForWindows(const std::vector<std::string>& argv);
};
