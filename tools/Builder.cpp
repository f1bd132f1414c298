#include "tools/Builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "payload/ArchiveFormat.h"
#include "payload/ArchiveName.h"
#include "payload/LzmaFormat.h"
#include "payload/PayloadWriter.h"
#include "payload/StubSettings.h"
#include "support/PathFunctionNames.h"
#include "tools/host/ChildProcess.h"
#include "tools/Counted.h"
#include "tools/host/HostFile.h"
#include "tools/host/HostFolder.h"
#include "tools/host/OutputFile.h"
#include "tools/PeFile.h"
#include "tools/ProgressBar.h"
#include "tools/Sha256.h"
#include "tools/Signer.h"
#include "tools/SourceTree.h"
#include "tools/StubImage.h"
#include "tools/host/SystemError.h"

namespace {

// Folders with less content than this finish before a bar would help.
constexpr uint64_t kProgressThreshold = 16u << 20;
// Warnings of one kind shown before the rest are summed up.
constexpr size_t kMaxListed = 20;

// The launcher reads raw input in pieces of this size from the payload's
// start; the payload is padded to a whole number of them, so that a
// certificate table appended later starts in a piece of its own.
constexpr uint32_t kPieceSize = ArchiveFormat::kPieceSize;
// The installer's name area holds this many bytes before its zero.
constexpr size_t kMaxInstallerName = StubSettings::kMaxInstallerName;

// Whether the stub holds text (length bytes, a terminator among them): a
// sign of what it can do.
bool StubHolds(const StubImage& stub, const char* text, size_t length)
{
    return std::search(stub.Bytes().begin(), stub.Bytes().end(), text, text + length) != stub.Bytes().end();
}

// Whether Windows starts a file of this name as a program: the launcher
// creates a process of it before Vista; from Vista on the shell would open
// another kind of file with whatever its type is associated with.
bool IsProgramName(const std::string& name)
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        return false;
    std::string extension;
    for (size_t i = name.size() - 3; i < name.size(); ++i)
        extension += static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]);
    return extension == "exe" || extension == "com" || extension == "bat" || extension == "cmd";
}

// How many single characters must be changed, added or removed to turn a
// into b.
size_t EditDistance(const std::u32string& a, const std::u32string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

class FileSink : public PayloadWriter::Sink {
public:
    explicit FileSink(HostFile& file) : file_(file) {}
    bool Put(const uint8_t* data, size_t length) override { return file_.Write(data, length); }

private:
    HostFile& file_;
};

} // namespace

bool Builder::ParseSourceDateEpoch(const std::string& text, uint64_t* fileTime)
{
    // Plain decimal seconds since 1970, as the reproducible-builds convention
    // has it; anything else is refused rather than guessed at.
    if (text.empty() || text.size() > 12)
        return false;
    int64_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        seconds = seconds * 10 + (c - '0');
    }
    *fileTime = HostFolder::FileTimeFromUnix(seconds, 0);
    return true;
}

int Builder::Threads() const
{
    if (options_.threads > 0)
        return options_.threads;
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

void Builder::Error(const std::string& text)
{
    // A message starts a line of its own, not the end of the bar's line.
    if (progress_ != nullptr)
        progress_->Finish();
    std::fprintf(stderr, "qm-build: error: %s\n", text.c_str());
}

void Builder::Warning(const std::string& text)
{
    if (options_.verbosity != BuildOptions::Quiet)
        std::fprintf(stderr, "qm-build: warning: %s\n", text.c_str());
}

void Builder::Info(const std::string& text)
{
    if (options_.verbosity == BuildOptions::Verbose)
        std::fprintf(stdout, "%s\n", text.c_str());
}

int Builder::Run()
{
    // 1 to 3 only look, and each reports every problem it finds, so that
    // one run names them all; nothing is written unless all is well.
    StubImage stub;
    std::string installer;
    TimePolicy times;
    const bool stubLoaded = LoadStub(stub);
    bool sound = NameInstaller(options_.installer, installer) && stubLoaded;
    sound = ChooseTimes(times) && sound;
    SourceTree tree(codec_, times);
    // What the stub cannot hold is asked of a stub only.
    sound = ReadSource(stubLoaded ? &stub : nullptr, installer, tree) && sound;
    sound = FindSigningTool() && sound;
    if (!sound || !Warn(stub, tree))
        return BuilderExit::kFailure;
    // 4 and 5: written under a temporary name, in place only when complete.
    OutputFile out;
    uint64_t payloadBytes = 0;
    if (!WriteInstaller(stub, installer, tree, out, &payloadBytes) || !PutInPlace(out, stub.PayloadOffset()))
        return BuilderExit::kFailure;
    // What was written, read back: the digest a pipeline publishes.
    std::string digest, error;
    if (options_.verbosity == BuildOptions::Verbose && (digest = Sha256::OfFile(options_.output, error)).empty())
        Warning("cannot take the SHA-256 of what was written: " + error);
    Report(tree, stub.PayloadOffset(), payloadBytes, digest);
    return BuilderExit::kSuccess;
}

// 1. The stub: a PE image, unsigned, with the settings block once; with
// this installer's icon and version record when asked.
bool Builder::LoadStub(StubImage& stub)
{
    std::string error;
    if (stub.Load(options_.stub, error) && stub.Brand(options_.brand, error))
        return true;
    Error(error);
    return false;
}

// 2. The installer's name (UTF-8), as the launcher will see it.
bool Builder::NameInstaller(const std::string& name, std::string& installer)
{
    installerName_ = name;
    const std::string named = "the installer name \"" + name + "\"";
    if (!codec_.ToArchive(name, installer)) {
        Error(named + " cannot be written in code page 932 (Shift-JIS) exactly");
        return false;
    }
    if (installer.size() > kMaxInstallerName) {
        Error(named + " is " + std::to_string(installer.size()) + " bytes in Shift-JIS; the stub holds at most " +
              std::to_string(kMaxInstallerName));
        return false;
    }
    if (!IsSafeArchiveName(installer.c_str())) {
        Error(named + " is not a plain file name that Windows can use");
        return false;
    }
    return true;
}

// The times stored: the last-write time for the last access unless asked
// otherwise, none later than SOURCE_DATE_EPOCH when it is set.
bool Builder::ChooseTimes(TimePolicy& times)
{
    times.keepAccessTimes = options_.keepAccessTimes;
    if (options_.sourceDateEpoch.empty())
        return true;
    times.clamp = true;
    if (ParseSourceDateEpoch(options_.sourceDateEpoch, &times.latest))
        return true;
    Error("SOURCE_DATE_EPOCH=" + options_.sourceDateEpoch + " is not a number of seconds since 1970");
    return false;
}

// 3. The tree, read whole; every problem in it is listed. The installer
// must be a file at its top, and the output may replace nothing but a
// regular file outside it.
bool Builder::ReadSource(const StubImage* stub, std::string& installer, SourceTree& tree)
{
    tree.Exclude(options_.Exclusions());
    tree.Scan(options_.source);
    for (const std::string& p : tree.Problems())
        Error(p);
    for (const ExcludedEntry& e : tree.Excluded())
        Info("- " + e.hostPath + " (left out: " + e.pattern + ")");
    bool sound = tree.Problems().empty();
    // Names outside code page 932 go in UTF-8, which only a stub that knows
    // the names line reads: an older one (or another builder's) would take
    // them for Shift-JIS, and refuse them as damage or make other names.
    const char* namesLine = ArchiveFormat::kUtf8NamesLine;
    if (tree.Utf8Names() && stub != nullptr && !StubHolds(*stub, namesLine, std::strlen(namesLine) + 1)) {
        Error(tree.FirstUtf8Name() + ": this name and any other that code page 932 cannot hold go into the payload "
              "in UTF-8, which the stub " + options_.stub + " cannot read (it is older, or another builder's); use "
              "this builder's own stub");
        sound = false;
    }
    // An LZMA payload is read only by a stub that knows its header.
    if (options_.compression == PayloadWriter::Compression::Lzma && stub != nullptr &&
        !StubHolds(*stub, LzmaFormat::kMagic, sizeof LzmaFormat::kMagic)) {
        Error("the stub " + options_.stub + " cannot read LZMA payloads (it is older, or another builder's); use "
              "this builder's own stub, or --compression zlib");
        sound = false;
    }
    if (!installer.empty() && HostFolder::KindOf(options_.source) == HostEntry::Folder)
        sound = FindInstaller(tree, installer) && sound;
    // The output must not land in the folder it is made from: the next run
    // would pack the last installer.
    if (HostFolder::IsSameOrInside(HostFolder::Parent(options_.output), options_.source)) {
        Error("the output " + options_.output + " lies inside the folder being packed");
        sound = false;
    }
    sound = CheckOutputFolder() && sound;
    // Only a regular file is replaced, and never the stub itself.
    std::string error;
    if (!OutputFile::CheckTarget(options_.output, options_.stub, error)) {
        Error(error);
        sound = false;
    }
    return sound;
}

// The installer program at the top of the folder: the name as given or,
// as Windows finds a file by any case, the one name there that differs
// from it in case only; the stub gets the folder's own spelling, the one
// the payload holds. None: the nearest name is offered.
bool Builder::FindInstaller(const SourceTree& tree, std::string& installer)
{
    std::u32string wanted, key;
    const SourceEntry* found = nullptr;
    size_t matches = 0;
    if (codec_.FoldKey(options_.installer, wanted)) {
        for (const SourceEntry& e : tree.Top()) {
            if (e.hostName == options_.installer) {
                found = &e; // exactly, whatever else differs in case only
                matches = 1;
                break;
            }
            if (codec_.FoldKey(e.hostName, key) && key == wanted) {
                found = &e;
                ++matches;
            }
        }
    }
    // Two names that differ in case only are refused with the tree already.
    if (matches > 1)
        return false;
    const std::string given = "the installer \"" + options_.installer + "\"";
    if (found != nullptr && found->folder) {
        Error(given + " is a folder at the top of " + options_.source + ", not a file");
        return false;
    }
    if (found == nullptr) {
        // The nearest file, among the programs when there are any.
        const SourceEntry* nearest = nullptr;
        size_t best = 0;
        bool programs = false;
        for (const SourceEntry& e : tree.Top())
            programs = programs || (!e.folder && IsProgramName(e.hostName));
        for (const SourceEntry& e : tree.Top()) {
            if (e.folder || (programs && !IsProgramName(e.hostName)) || !codec_.FoldKey(e.hostName, key))
                continue;
            const size_t distance = EditDistance(key, wanted);
            if (nearest == nullptr || distance < best) {
                nearest = &e;
                best = distance;
            }
        }
        // Left out by a pattern: say which.
        for (const ExcludedEntry& e : tree.Excluded()) {
            if (e.relative == options_.installer) {
                Error(given + " is left out by the pattern \"" + e.pattern + "\"" +
                      (options_.excludeVersionControl && std::find(options_.excludes.begin(), options_.excludes.end(),
                                                                   e.pattern) == options_.excludes.end()
                           ? " (a name of version control; --no-exclude-vcs packs those)"
                           : " (--exclude)"));
                return false;
            }
        }
        Error(given + " is not a file at the top of " + options_.source +
              (nearest != nullptr ? "; did you mean \"" + nearest->hostName + "\"?" : "; it holds no file at its top"));
        return false;
    }
    if (found->hostName == options_.installer)
        return true;
    Info(given + " is \"" + found->hostName + "\" in " + options_.source);
    return NameInstaller(found->hostName, installer);
}

// The output's folder must be there: the temporary file is made in it.
// A path that cannot be looked at is left to the creation, which says why.
bool Builder::CheckOutputFolder()
{
    const std::string folder = HostFolder::Parent(options_.output);
    const HostEntry::Kind kind = HostFolder::KindOf(folder);
    if (kind == HostEntry::File) {
        Error("cannot write the output " + options_.output + ": " + folder + " is a file, not a folder");
        return false;
    }
    if (kind != HostEntry::Missing)
        return true;
    // The first folder on the way that is missing.
    std::string missing = folder;
    for (std::string up = HostFolder::Parent(missing); up != missing && HostFolder::KindOf(up) == HostEntry::Missing;
         up = HostFolder::Parent(missing))
        missing = up;
    Error("cannot write the output " + options_.output + ": the folder " + missing +
          " does not exist; make it first");
    return false;
}

// osslsigncode is looked for before anything is packed: a build that would
// fail at its last step fails at its first.
bool Builder::FindSigningTool()
{
    const SignSettings& s = options_.sign;
    if (!s.Wanted() || !s.command.empty() || ChildProcess::CanStart(s.tool))
        return true;
    if (s.tool != SignSettings().tool) {
        Error("cannot find the signing tool " + s.tool + " (--sign-tool): there is no program of that name");
        return false;
    }
    Error("cannot find " + s.tool + ", the signing tool, on the PATH: install it (Debian and Ubuntu: apt install "
          "osslsigncode; Fedora: dnf install osslsigncode), name it with --sign-tool, or sign with another tool "
          "through --sign-command");
    return false;
}

// What may go wrong on the user's machine, once nothing was refused; false
// when --werror makes that an error.
bool Builder::Warn(const StubImage& stub, const SourceTree& tree)
{
    for (size_t i = 0; i < tree.Warnings().size() && i < kMaxListed; ++i)
        Warning(tree.Warnings()[i]);
    if (tree.Warnings().size() > kMaxListed)
        Warning(std::to_string(tree.Warnings().size() - kMaxListed) + " more paths may be too long");
    // A stub of this project's own takes its paths as wide ones wherever
    // the ANSI code page would garble them; an older one (or another
    // builder's) does not, and only then is the warning true.
    const bool widePaths = StubHolds(stub, kPathFunctionNames, sizeof kPathFunctionNames);
    const uint32_t garbled = widePaths ? 0 : tree.NonAsciiNames();
    if (garbled != 0)
        Warning(tree.FirstNonAsciiName() + (tree.NonAsciiNames() > 1 ? " and " + std::to_string(tree.NonAsciiNames() - 1) +
                                                                            " more names are" : " is") +
                " not plain ASCII: the installer unpacks such names correctly only on Windows whose ANSI code page "
                "is 932 (Japanese); elsewhere they come out garbled, and a name with a character whose second byte "
                "in Shift-JIS is 0x5C (a backslash, as in \"ソ\" or \"表\") is split into folders");
    const size_t leftovers = WarnAboutLeftovers();
    // The launcher starts the installer as a program.
    const bool notProgram = !IsProgramName(installerName_);
    if (notProgram)
        Warning("the installer \"" + installerName_ + "\" does not end in .exe, .com, .bat or .cmd: Windows XP "
                "refuses to start it, and later Windows opens it with the program its type belongs to, if any");
    if (options_.warningsAreErrors && (!tree.Warnings().empty() || garbled != 0 || leftovers != 0 || notProgram)) {
        Error("warnings are errors (--werror): nothing written");
        return false;
    }
    return true;
}

// 4. The stub with its settings, then the payload, into a temporary file.
bool Builder::WriteInstaller(StubImage& stub, const std::string& installer, const SourceTree& tree, OutputFile& out,
                             uint64_t* payloadBytes)
{
    std::string error;
    if (!stub.Patch(installer, error) || !out.Create(options_.output, error)) {
        Error(error);
        return false;
    }
    if (!out.File().Write(stub.Bytes().data(), stub.Bytes().size())) {
        Error(SystemError::Cannot("write", out.TempPath()));
        return false;
    }
    writing_ = out.TempPath();
    FileSink sink(out.File());
    PayloadWriter writer(sink, options_.level, options_.compression, Threads());
    writer.SetUtf8Names(tree.Utf8Names());
    bool showProgress = options_.verbosity != BuildOptions::Quiet && tree.ContentBytes() >= kProgressThreshold &&
                        ProgressBar::StderrIsTerminal();
    {
        ProgressBar progress(showProgress, tree.ContentBytes());
        progress_ = &progress;
        bool written = WriteEntries(writer, tree.Top(), progress);
        progress.Finish();
        progress_ = nullptr;
        if (!written)
            return false;
    }
    // The closing "U" ends the archive; the stream itself stays open.
    if (!writer.Up() || !writer.PadToPiece(kPieceSize)) {
        Error(SystemError::Cannot("write", out.TempPath()));
        return false;
    }
    // Windows does not start a program file of 4 GiB or more; a signature
    // makes the file larger still, and its table's position is 32 bits.
    const uint64_t installerBytes = stub.PayloadOffset() + writer.PayloadBytes();
    if (installerBytes >= kMaxInstallerBytes) {
        Error("the installer would be " + std::to_string(installerBytes) +
              " bytes: Windows does not start a program of 4 GiB or more");
        return false;
    }
    *payloadBytes = writer.PayloadBytes();
    installerBytes_ = installerBytes;
    return true;
}

// 5. Signed: the whole file, so the certificate table follows the padded
// payload. Otherwise the file is complete as it is.
bool Builder::PutInPlace(OutputFile& out, uint64_t payloadOffset)
{
    std::string error;
    if (!options_.sign.Wanted()) {
        if (out.Commit(error))
            return true;
        Error(error);
        return false;
    }
    OutputFile signedOut;
    if (!out.Close(error) || !signedOut.Create(options_.output, error) || !signedOut.Close(error)) {
        Error(error);
        return false;
    }
    std::string log;
    bool signedOk = Signer::Sign(options_.sign, out.TempPath(), signedOut.TempPath(), log, error);
    if (!signedOk || options_.verbosity == BuildOptions::Verbose) {
        if (!log.empty())
            std::fprintf(stderr, "%s%s", log.c_str(), log.back() == '\n' ? "" : "\n");
    }
    if (!signedOk) {
        Error("signing failed: " + error);
        return false;
    }
    if (!CheckSignedLayout(out.TempPath(), signedOut.TempPath(), payloadOffset))
        return false;
    if (!signedOut.Commit(error)) {
        Error(error);
        return false;
    }
    return true;
}

// The one line that says what was written: the payload against the
// content it holds.
void Builder::Report(const SourceTree& tree, uint64_t payloadOffset, uint64_t payloadBytes,
                     const std::string& digest) const
{
    if (options_.verbosity == BuildOptions::Quiet)
        return;
    double ratio = tree.ContentBytes() == 0
                       ? 0.0
                       : 100.0 * static_cast<double>(payloadBytes) / static_cast<double>(tree.ContentBytes());
    // The kind in the verbose line: LZMA with its dictionary, or zlib.
    const std::string kind =
        options_.verbosity != BuildOptions::Verbose ? ""
        : options_.compression == PayloadWriter::Compression::Lzma
            ? ", LZMA, dictionary " + std::to_string(LzmaPacker::DictionarySize(options_.level) >> 10) + " KiB"
            : ", zlib";
    std::printf("qm-build: wrote %s: %llu bytes%s, %s, %s, payload %llu bytes%s at offset %llu "
                "(%.1f%% of %llu bytes of content)%s%s\n",
                options_.output.c_str(), static_cast<unsigned long long>(installerBytes_),
                options_.sign.Wanted() ? " signed" : "", Counted(tree.FileCount(), "file").c_str(),
                Counted(tree.FolderCount(), "folder").c_str(),
                static_cast<unsigned long long>(payloadBytes), kind.c_str(), static_cast<unsigned long long>(payloadOffset), ratio,
                static_cast<unsigned long long>(tree.ContentBytes()), digest.empty() ? "" : ", SHA-256 ",
                digest.c_str());
}

size_t Builder::WarnAboutLeftovers()
{
    // Named, not removed: one that a build still running writes looks the
    // same, and removing it would break that build.
    const std::vector<std::string> leftovers = OutputFile::Leftovers(options_.output);
    for (const std::string& path : leftovers)
        Warning(path + " is a temporary file of an earlier build into " + options_.output +
                " that was stopped before it could remove it (or of one still running); remove it when no "
                "build is running");
    return leftovers.size();
}

bool Builder::WriteEntries(PayloadWriter& writer, const std::vector<SourceEntry>& entries, ProgressBar& progress)
{
    for (const SourceEntry& e : entries) {
        if (e.folder) {
            Info("D " + e.hostPath);
            if (!writer.Folder(e.name.c_str(), e.record)) {
                Error(SystemError::Cannot("write", writing_));
                return false;
            }
            if (!WriteEntries(writer, e.children, progress))
                return false;
            if (!writer.Up()) {
                Error(SystemError::Cannot("write", writing_));
                return false;
            }
            continue;
        }
        Info("F " + e.hostPath + " (" + std::to_string(e.size) + " bytes)");
        if (!writer.FileBegin(e.name.c_str(), e.size)) {
            Error(SystemError::Cannot("write", writing_));
            return false;
        }
        if (!WriteContent(writer, e, progress))
            return false;
        if (!writer.FileEnd(e.record)) {
            Error(SystemError::Cannot("write", writing_));
            return false;
        }
    }
    return true;
}

bool Builder::WriteContent(PayloadWriter& writer, const SourceEntry& file, ProgressBar& progress)
{
    HostFile in;
    if (!in.Open(file.hostPath, "rb")) {
        Error(SystemError::Cannot("open", file.hostPath));
        return false;
    }
    // Exactly the size that was written in the size line: a file that
    // changes between the scan and now would make a damaged archive.
    uint8_t buffer[kPieceSize];
    int64_t left = file.size;
    while (left > 0) {
        size_t want = left < static_cast<int64_t>(sizeof buffer) ? static_cast<size_t>(left) : sizeof buffer;
        size_t got = in.Read(buffer, want);
        if (got != want) {
            Error(in.Failed() ? SystemError::Cannot("read", file.hostPath)
                              : file.hostPath + " got shorter while it was packed");
            return false;
        }
        if (!writer.FileContent(buffer, got)) {
            Error(SystemError::Cannot("write", writing_));
            return false;
        }
        left -= static_cast<int64_t>(got);
        progress.Advance(got);
        if (OutputFile::Interrupted()) {
            Error("interrupted; nothing written");
            return false;
        }
    }
    if (in.Read(buffer, 1) != 0) {
        Error(file.hostPath + " grew while it was packed");
        return false;
    }
    return true;
}

bool Builder::CheckSignedLayout(const std::string& unsignedPath, const std::string& signedPath, uint64_t payloadOffset)
{
    // The signing tool may change only the checksum and the certificate
    // table's directory entry, and append: the table must start at or after
    // the end of the padded payload, so the launcher never reads it.
    HostFile a, b;
    if (!a.Open(unsignedPath, "rb") || !b.Open(signedPath, "rb")) {
        Error(SystemError::Cannot("read back", a.IsOpen() ? signedPath : unsignedPath));
        return false;
    }
    PeLayout layout;
    auto changeable = [&layout](uint64_t at) {
        return (at >= layout.checksumPos && at < layout.checksumPos + 4u) ||
               (at >= layout.securityEntryPos && at < layout.securityEntryPos + 8u);
    };
    // Both files in step, a piece at a time, until the signed one ends: the
    // unsigned one must be its beginning. The first piece holds the headers.
    std::vector<uint8_t> mine(65536), theirs(65536);
    uint64_t unsignedLength = 0, signedLength = 0;
    bool same = true;
    for (;;) {
        const size_t n = a.Read(mine.data(), mine.size());
        const size_t m = b.Read(theirs.data(), theirs.size());
        std::string why;
        if (signedLength == 0 && (!PeFile::Read(theirs.data(), m, layout, why) || layout.certSize == 0)) {
            Error("the signing tool left no certificate table" + (why.empty() ? std::string() : ": " + why));
            return false;
        }
        same = same && n <= m;
        for (size_t k = 0; same && k < n; ++k)
            same = mine[k] == theirs[k] || changeable(unsignedLength + k);
        unsignedLength += n;
        signedLength += m;
        if (!same || m < theirs.size())
            break;
    }
    if (a.Failed() || b.Failed()) {
        Error(SystemError::Cannot("read back", a.Failed() ? unsignedPath : signedPath));
        return false;
    }
    if (!same || layout.certOffset < unsignedLength || uint64_t{layout.certOffset} + layout.certSize != signedLength ||
        (unsignedLength - payloadOffset) % kPieceSize != 0) {
        Error("the signing tool changed the installer beyond appending its signature; not written");
        return false;
    }
    if (signedLength >= kMaxInstallerBytes) {
        Error("the signed installer is " + std::to_string(signedLength) +
              " bytes: Windows does not start a program of 4 GiB or more");
        return false;
    }
    installerBytes_ = signedLength;
    return true;
}
