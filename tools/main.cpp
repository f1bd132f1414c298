// qm-build: makes a self-extracting installer from the launcher stub and a
// folder (Builder), or looks into one (Examination). See --help, and
// docs/format.md for the file it writes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/BuildOptions.h"
#include "tools/Builder.h"
#include "tools/Examination.h"
#include "tools/host/HostFolder.h"

#include "tools/host/HostProgram.h"

namespace {

// The stub installed with this program (QM_STUB_FROM_BIN from the
// program's folder, as "cmake --install" lays them out), or empty when
// there is none.
std::string InstalledStub()
{
    const std::string program = HostProgram::OwnPath();
    if (program.empty())
        return std::string();
    std::string stub = HostFolder::Join(HostFolder::Parent(program), QM_STUB_FROM_BIN);
    return HostFolder::KindOf(stub) == HostEntry::File ? stub : std::string();
}

} // namespace

int QmBuildMain(const std::vector<std::string>& args)
{
    BuildOptions options;
    std::string error;
    if (!BuildOptions::Parse(args, options, error, InstalledStub())) {
        std::fprintf(stderr, "qm-build: %s\nTry 'qm-build --help'.\n", error.c_str());
        return BuilderExit::kUsage;
    }
    if (options.help) {
        std::fputs(BuildOptions::Usage().c_str(), stdout);
        return BuilderExit::kSuccess;
    }
    if (options.version) {
        std::puts("qm-build " QM_VERSION);
        return BuilderExit::kSuccess;
    }
    if (options.mode != BuildOptions::Build)
        return Examination(options).Run();
    // Set but empty counts as not set, as the convention has it.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr)
        options.sourceDateEpoch = epoch;
    Builder builder(options);
    return builder.Run();
}

