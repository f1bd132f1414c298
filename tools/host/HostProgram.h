// HostProgram: qm-build's start on its host. The entry point (main; wmain
// on Windows, so that names outside the ANSI code page arrive intact, with
// the console showing UTF-8 while the program runs) hands the arguments on
// in UTF-8; and the program knows where its own file lies.
#pragma once
#include <string>
#include <vector>

class HostProgram {
public:
    // The program's own file (UTF-8), or empty when the system does not say.
    static std::string OwnPath();
};

// The program proper (tools/main.cpp): the arguments after the program's
// name, in UTF-8; its exit status.
int QmBuildMain(const std::vector<std::string>& args);
