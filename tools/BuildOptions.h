// BuildOptions: the builder's command line.
#pragma once
#include <string>
#include <vector>

#include "payload/PayloadWriter.h"
#include "tools/Signer.h"
#include "tools/StubBranding.h"

struct BuildOptions {
    enum Verbosity { Quiet, Normal, Verbose };
    // What to do: make an installer (the default), or look into one.
    enum Mode { Build, List, Verify, Extract };

    Mode mode = Build;
    std::string installerFile; // List, Verify, Extract: the installer to read
    std::string extractTo;     // Extract: the folder to unpack into
    bool tabSeparated = false; // List: a line per entry, for scripts

    std::string stub;
    std::string source;
    std::string installer; // UTF-8, as given
    std::string output;
    // Entries of the source left out (tools/PathPattern.h), and whether
    // those of version control are too (kVersionControl).
    std::vector<std::string> excludes;
    bool excludeVersionControl = true;
    SignSettings sign;
    BrandSettings brand; // this installer's own icon and version record
    Verbosity verbosity = Normal;
    // The level when none is asked for: for zlib, 9 costs several times the
    // processor time for payloads a little smaller; for LZMA, 6 already
    // searches as far as a block reaches (the measured figures: README,
    // "Making an installer").
    static constexpr int kDefaultLevel = 6;
    int level = kDefaultLevel;    // 0 stores, 1 (fast) to 9 (small)
    PayloadWriter::Compression compression = PayloadWriter::Compression::Lzma;
    // LZMA blocks packed at once; 0: one for each processor.
    static constexpr int kMostThreads = 256;
    int threads = 0;
    bool keepAccessTimes = false; // store last-access times as found
    bool warningsAreErrors = false;
    std::string sourceDateEpoch;  // SOURCE_DATE_EPOCH from the environment, if set
    bool help = false;
    bool version = false;

    // args: the arguments after the program name, in UTF-8. Long options
    // take their value as the next argument or after "="; short options may
    // be combined ("-qo FILE", "-oFILE"); "--" ends the options. The one
    // argument that is not an option is the installer of --extract. False,
    // with a message, on anything unknown, missing or given twice, and on
    // an option that does not go with the action (--sign-url with --verify).
    // defaultStub: the stub to use when --stub is not given (the one
    // installed with the builder), or empty when there is none.
    static bool Parse(const std::vector<std::string>& args, BuildOptions& options, std::string& error,
                      const std::string& defaultStub = std::string());
    // The text of --help, printed from the option table.
    static std::string Usage();
    // excludes, and unless --no-exclude-vcs the names of version control's
    // folders and files, which a folder copied from a checkout holds.
    std::vector<std::string> Exclusions() const;
};
