#include "tools/Examination.h"

#include <cstdio>

#include "tools/Counted.h"
#include "tools/Extractor.h"
#include "tools/Inspector.h"
#include "tools/Sha256.h"
#include "tools/StubBranding.h"
#include "tools/host/NameCodec.h"

int Examination::Run()
{
    const BuildOptions& options = options_;
    const char* installer = options.installerFile.c_str();
    Inspector inspector;
    NameCodec codec;
    // Checked whole first: a damaged installer writes nothing, not even a
    // listing (the fault names the entry at or after which it lies).
    if (!inspector.Read(options.installerFile)) {
        std::fprintf(stderr, "qm-build: %s\n", inspector.Fault(codec).c_str());
        return BuilderExit::kFailure;
    }
    if (options.mode == BuildOptions::List) {
        std::fputs((options.tabSeparated ? inspector.TabSeparated(codec) : inspector.Listing(codec)).c_str(), stdout);
        // The installer's icon and version record, as its users see them.
        if (!options.tabSeparated)
            std::fputs(StubBranding::DescribeInstaller(options.installerFile, inspector.PayloadOffset()).c_str(), stdout);
        return BuilderExit::kSuccess;
    }
    if (options.mode == BuildOptions::Extract) {
        Extractor extractor(codec, Inspector::kArchiveRoot);
        if (!extractor.Begin(options.extractTo)) {
            std::fprintf(stderr, "qm-build: %s\n", extractor.Error().c_str());
            return BuilderExit::kFailure;
        }
        // Read again, writing: the installer may have changed meanwhile.
        if (!inspector.Read(options.installerFile, &extractor) || !extractor.Finish()) {
            const std::string removed = extractor.Discard();
            const std::string fault =
                extractor.Error().empty() ? inspector.Fault(codec) : options.installerFile + ": " + extractor.Error();
            std::fprintf(stderr, "qm-build: %s%s%s\n", fault.c_str(), removed.empty() ? "" : "; removed ",
                         removed.c_str());
            std::fprintf(stderr, "qm-build: %s holds what was unpacked before that\n", options.extractTo.c_str());
            return BuilderExit::kFailure;
        }
    }
    const char* done = options.mode == BuildOptions::Extract ? "unpacked" : "read";
    const uint32_t files = inspector.Files();
    const size_t folders = inspector.Entries().size() - files;
    if (inspector.CheckedFiles() < files) {
        // Readable, but not every file's content could be checked: not
        // "sound", whatever the verbosity.
        const uint32_t checked = inspector.CheckedFiles();
        std::fprintf(stderr,
                     "qm-build: %s: unchecked: %s and %s %s, but only %s a check line; the content of the "
                     "other %u could not be checked\n",
                     installer, Counted(files, "file").c_str(), Counted(folders, "folder").c_str(), done,
                     (Counted(checked, "file") + (checked == 1 ? " has" : " have")).c_str(), files - checked);
        return BuilderExit::kUnchecked;
    }
    if (options.verbosity == BuildOptions::Quiet)
        return BuilderExit::kSuccess;
    if (options.mode == BuildOptions::Extract)
        std::printf("qm-build: %s: unpacked into %s: %s and %s, every check line matches\n", installer,
                    options.extractTo.c_str(), Counted(files, "file").c_str(), Counted(folders, "folder").c_str());
    else {
        // The whole file's digest, as a pipeline compares it with what it
        // publishes (read once more: the installer may be signed).
        std::string error;
        const std::string digest = Sha256::OfFile(options.installerFile, error);
        if (digest.empty()) {
            std::fprintf(stderr, "qm-build: %s\n", error.c_str());
            return BuilderExit::kFailure;
        }
        std::printf("qm-build: %s: sound: %s and %s, every check line matches, %s, SHA-256 %s\n", installer,
                    Counted(files, "file").c_str(), Counted(folders, "folder").c_str(),
                    inspector.Compression().c_str(), digest.c_str());
        std::fputs(StubBranding::DescribeInstaller(options.installerFile, inspector.PayloadOffset()).c_str(), stdout);
    }
    return BuilderExit::kSuccess;
}
