// Examination: looks into a finished installer, as the command line asks
// (--list, --verify, --extract): checked whole first, so that a damaged
// installer writes nothing, not even a listing; beside Builder, which
// makes one.
#pragma once
#include "tools/BuildOptions.h"
#include "tools/BuilderExit.h"

class Examination {
public:
    explicit Examination(const BuildOptions& options) : options_(options) {}
    // A BuilderExit::Status; what it found on the standard output, faults on the
    // standard error.
    int Run();

private:
    const BuildOptions& options_;
};
