/*
 * Reads an installer file and lists the archive in its payload, or also extracts it when a writer
 * is given. Read first scans the file's leading bytes with FindSettings for the stub settings,
 * which give the payload offset and the installer program's name. It then lets PayloadStage pick
 * zlib or LZMA at that offset and runs ArchiveReader over it through ListingSink. ListingSink
 * records each folder and file the reader reports into entries_, adds sizes and times as they
 * arrive, and passes each call on to the optional writer. Listing, TabSeparated, Files and Fault
 * then report on those entries and on the fault text, which each Read resets.
 */
#include "tools/Inspector.h"

#include <cstring>

#include <cinttypes>
#include <cstdio>

#include "payload/ArchiveName.h"
#include "payload/ArchiveReader.h"
#include "payload/LzmaFormat.h"
#include "payload/PayloadStage.h"
#include "payload/RCFile.h"
#include "payload/StubSettings.h"
#include "tools/host/HostFile.h"
#include "tools/host/NameCodec.h"
#include "tools/host/SystemError.h"

namespace {

// Paths from the reader start with this root and a backslash; Relative strips that prefix.
constexpr const char* kRoot = Inspector::kArchiveRoot;

// The settings lie in the stub; a stub is far smaller than this.
constexpr size_t kHeadBytes = 16u << 20;

// Notes what the record loop asks for, and hands it on to the writer, if
// there is one.
class ListingSink : public ArchiveSink {
public:
    // Entries go straight into the Inspector's vector, which must outlive the sink; writer may be
    // null, and then every call succeeds and written data is only counted.
    ListingSink(std::vector<InspectedEntry>& entries, ArchiveSink* writer) : entries_(entries), writer_(writer) {}

    void BetweenRecords() override
    {
        if (writer_ != nullptr)
            writer_->BetweenRecords();
    }
    bool CreateFolder(const char* path) override
    {
        Add(path, true);
        return writer_ == nullptr || writer_->CreateFolder(path);
    }
    // Only the newest entry is updated, and only when it is this same folder; a folder whose
    // closing record arrives after other entries keeps the earlier record.
    void ApplyFolder(const char* path, const FileAttributeRecord& record) override
    {
        // Once as the folder is opened, and again as its "U" closes it.
        if (!entries_.empty() && entries_.back().folder && entries_.back().path == Relative(path))
            entries_.back().record = record;
        if (writer_ != nullptr)
            writer_->ApplyFolder(path, record);
    }
    bool OpenFile(const char* path) override
    {
        // A File record without a name stands for its folder, which the
        // launcher cannot make a file of: it fails there, and so does this.
        std::string relative = Relative(path);
        // Relative returns a path unchanged when it lacks the root-and-backslash prefix, so a File
        // record naming only the root compares equal to kRoot.
        bool nameless = relative == kRoot;
        // Example: after a folder entry "data", a File record whose path is the root plus "\data"
        // is nameless too.
        for (const InspectedEntry& e : entries_)
            nameless = nameless || (e.folder && e.path == relative);
        // The entry is added even when it is refused, so Read can pop it off and report the entry
        // before it.
        Add(path, false);
        if (nameless) {
            nameless_ = true;
            return false;
        }
        return writer_ == nullptr || writer_->OpenFile(path);
    }
    bool Nameless() const { return nameless_; }
    int32_t WriteFile(const uint8_t* data, int32_t length) override
    {
        const int32_t written = writer_ == nullptr ? length : writer_->WriteFile(data, length);
        // Counts what the writer took, not what was offered, so a short write shows as a smaller
        // size.
        entries_.back().size += static_cast<uint64_t>(written);
        return written;
    }
    bool CloseFile() override { return writer_ == nullptr || writer_->CloseFile(); }
    void NamesAreUtf8() override
    {
        utf8Names_ = true;
        if (writer_ != nullptr)
            writer_->NamesAreUtf8();
    }
    bool Utf8Names() const { return utf8Names_; }
    bool ApplyFile(const char* path, const FileAttributeRecord& record) override
    {
        // The record goes to the newest entry, which is taken to be the file just opened.
        entries_.back().record = record;
        return writer_ == nullptr || writer_->ApplyFile(path, record);
    }

private:
    static std::string Relative(const char* path)
    {
        std::string p = path;
        const std::string root = std::string(kRoot) + "\\";
        return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p;
    }
    void Add(const char* path, bool folder)
    {
        InspectedEntry e;
        e.path = Relative(path);
        e.folder = folder;
        entries_.push_back(e);
    }

    std::vector<InspectedEntry>& entries_;
    ArchiveSink* writer_;
    bool nameless_ = false;
    bool utf8Names_ = false;
};

// "2020-09-13 12:26:40.0012345", or with `between` in place of the blank.
std::string TimeText(uint64_t fileTime, char between = ' ')
{
    // FILETIME to a UTC calendar time, 100 ns precision.
    const uint64_t ticksPerDay = 864000000000ull;
    // FILETIME counts 100 ns ticks since 1601-01-01 UTC; 864000000000 is 86400 seconds times 10^7
    // ticks.
    uint64_t days = fileTime / ticksPerDay;
    uint64_t rest = fileTime % ticksPerDay;
    // Days since 1601-01-01 to a civil date (proleptic Gregorian).
    int64_t z = static_cast<int64_t>(days) + 584694; // counted from 0000-03-01
    // Example, fileTime 0: days 0, z 584694, era 4, doe 306, yoe 0, doy 306, mp 10, d 1, m 1, and
    // since m <= 2 the year 1600 becomes 1601, giving 1601-01-01.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // Months are counted from March, so January and February fall in the following year.
    if (m <= 2)
        ++y;
    uint64_t seconds = rest / 10000000ull;
    char text[48];
    // The fraction is the 100 ns ticks left over in the second, printed seven digits wide.
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "%c%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64
                  ".%07" PRIu64,
                  y, m, d, between, seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<uint64_t>(rest % 10000000u));
    return text;
}

const char* ResultText(ArchiveReader::Result result)
{
    switch (result) {
    case ArchiveReader::Result::Complete:
        return "complete";
    case ArchiveReader::Result::CheckFailed:
        return "a file's content does not match its check line";
    case ArchiveReader::Result::Damaged:
        break;
    case ArchiveReader::Result::FolderFailed:
        return "a folder could not be made";
    case ArchiveReader::Result::FileCreateFailed:
        return "a file could not be made";
    case ArchiveReader::Result::FileWriteFailed:
        return "a file could not be written";
    case ArchiveReader::Result::AttributesFailed:
        return "a file's times or attributes could not be set";
    }
    // Damaged breaks out of the switch to reach this text, as does any value the switch does not
    // name.
    return "the payload is damaged: a line, content or record is missing, out of step or invalid";
}

} // namespace

bool Inspector::FindSettings(const std::vector<uint8_t>& head, uint32_t* offset, std::string* name)
{
    const size_t area = StubSettings::kAreaSize;
    // Two settings areas lie side by side, a NUL-terminated decimal offset in the first and the
    // installer name in the second; only starts where both fit in head are tried.
    for (size_t i = 0; i + 2 * area <= head.size(); ++i) {
        // A candidate must begin at a digit not preceded by one, so the tail of a longer number is
        // never tried.
        if (head[i] < '0' || head[i] > '9' || (i > 0 && head[i - 1] >= '0' && head[i - 1] <= '9'))
            continue;
        uint64_t value = 0;
        size_t k = i;
        // Stops once the value passes 0x7FFFFFFF, so it never overflows and such a number is
        // refused below, keeping the offset within the int32_t that stage.Choose takes.
        while (k < i + area && head[k] >= '0' && head[k] <= '9' && value <= 0x7FFFFFFF)
            value = value * 10 + (head[k++] - '0');
        // The payload must start after both areas, and its first two bytes must lie in head
        // because they are tested below.
        if (k >= i + area || head[k] != 0 || value > 0x7FFFFFFF || value < i + 2 * area || value + 2 > head.size())
            continue;
        const uint8_t* n = head.data() + i + area;
        size_t length = 0;
        while (length < area && n[length] != 0)
            ++length;
        // An empty name, or one that fills the whole area without a NUL, is not taken.
        if (length == 0 || length == area)
            continue;
        std::string text(reinterpret_cast<const char*>(n), length);
        if (!IsSafeArchiveName(text.c_str()))
            continue;
        // An LZMA payload's magic, or a zlib header: method 8, the check
        // bits right.
        uint8_t cmf = head[value], flg = head[value + 1];
        const bool lzma = value + LzmaFormat::kMagicSize <= head.size() &&
                          std::memcmp(head.data() + value, LzmaFormat::kMagic, LzmaFormat::kMagicSize) == 0;
        // Example: bytes 0x78 0x9C give method 8, and 0x789C = 30876 = 31 * 996, so they pass.
        if (!lzma && ((cmf & 0x0F) != 8 || (cmf * 256u + flg) % 31u != 0))
            continue;
        *offset = static_cast<uint32_t>(value);
        *name = text;
        return true;
    }
    return false;
}

uint32_t Inspector::Files() const
{
    uint32_t files = 0;
    for (const InspectedEntry& e : entries_)
        files += e.folder ? 0 : 1;
    return files;
}

std::string Inspector::Fault(NameCodec& codec) const
{
    // The name is kept apart from the rest of the fault so that the caller's codec renders it, as
    // it does for listed paths.
    return fault_ + codec.Shown(faultName_) + faultEnd_;
}

bool Inspector::Read(const std::string& path, ArchiveSink* writer)
{
    // Every field is reset first, so nothing from an earlier Read remains after a failure.
    fault_.clear();
    faultName_.clear();
    faultEnd_.clear();
    checkedFiles_ = 0;
    utf8Names_ = false;
    entries_.clear();
    HostFile file;
    if (!file.Open(path, "rb")) {
        fault_ = SystemError::Cannot("open", path);
        return false;
    }
    std::vector<uint8_t> head(kHeadBytes);
    // Only up to kHeadBytes are read; a shorter file shrinks head to what was read, and
    // FindSettings searches only that.
    head.resize(file.Read(head.data(), head.size()));
    file.Close();
    if (!FindSettings(head, &payloadOffset_, &installerName_)) {
        fault_ = path + ": not an installer made by qm-build, or one whose stub settings are damaged (no filled-in "
                        "stub settings that point at a payload)";
        return false;
    }
    RCFile reader;
    PayloadStage stage;
    // FindSettings bounds the offset by 0x7FFFFFFF, so this cast keeps it whole.
    if (!reader.Open(path.c_str(), RCFile::kRead) || !stage.Choose(reader, static_cast<int32_t>(payloadOffset_))) {
        fault_ = "cannot read " + path;
        return false;
    }
    // From here the reader's bytes pass through the chosen decompressor.
    reader.SetInputTransform(&stage.Stage());
    ListingSink sink(entries_, writer);
    ArchiveReader::Result result = ArchiveReader::Read(reader, kRoot, sink, &checkedFiles_);
    // stage is declared after reader and so is destroyed first; clearing the transform leaves
    // reader no pointer into it.
    reader.SetInputTransform(nullptr);
    lzma_ = stage.IsLzma();
    dictionarySize_ = stage.Lzma().DictionarySize();
    // Checked before the reader's result, so an LZMA payload over the launcher's limits is
    // reported as such whatever result the reader returned.
    if (lzma_ && stage.Lzma().LastFailure() == RCLzmaDecompress::Failure::TooLarge) {
        fault_ = path + ": the LZMA payload asks for more memory than the launcher gives it (a dictionary "
                        "over " + std::to_string(LzmaFormat::kMaxDictionary >> 20) + " MiB, or lc + lp over " +
                 std::to_string(LzmaFormat::kMaxLcPlusLp) + ")";
        return false;
    }
    utf8Names_ = sink.Utf8Names();
    if (result != ArchiveReader::Result::Complete) {
        fault_ = path + ": " +
                 (sink.Nameless() ? "a File record without a name: the launcher cannot make it" : ResultText(result));
        if (sink.Nameless())
            entries_.pop_back(); // not an entry: the fault lies after the one before
        // faultName_ holds the last entry's path so that Fault can show it through the caller's
        // codec.
        if (!entries_.empty()) {
            fault_ += std::string(" (at or after ") + (entries_.back().folder ? "folder " : "file ");
            faultName_ = entries_.back().path;
            faultEnd_ = ")";
        }
        return false;
    }
    // The installer program is a file at the top of the archive. The stub
    // names it in Shift-JIS; a name read in UTF-8 escapes what is not
    // ASCII: the launcher compares the two as Unicode, and so does this.
    NameCodec codec;
    std::string installer, entry;
    codec.FromArchive(installerName_, installer);
    for (const InspectedEntry& e : entries_) {
        // Either a byte-for-byte match, or a match after both names are converted through
        // NameCodec; folders never count.
        if (!e.folder && (e.path == installerName_ || (codec.FromArchive(e.path, entry) && entry == installer)))
            return true;
    }
    fault_ = path + ": the installer program \"";
    faultName_ = installerName_;
    faultEnd_ = "\" is not a file at the top of the payload";
    return false;
}

std::string Inspector::Compression() const
{
    // dictionarySize_ is in bytes; the shift by 10 gives whole KiB, rounding down.
    if (!lzma_)
        return "zlib";
    return "LZMA, dictionary " + std::to_string(dictionarySize_ >> 10) + " KiB";
}

std::string Inspector::TabSeparated(NameCodec& codec) const
{
    std::string text;
    char line[160];
    for (const InspectedEntry& e : entries_) {
        // One line per entry: kind, size, attributes in hex, the three UTC times joined with T and
        // ending in Z, then the path through the codec.
        std::snprintf(line, sizeof line, "%s\t%" PRIu64 "\t%08" PRIX32 "\t%sZ\t%sZ\t%sZ\t", e.folder ? "D" : "F", e.size,
                      e.record.attributes, TimeText(e.record.creationTime, 'T').c_str(),
                      TimeText(e.record.lastAccessTime, 'T').c_str(), TimeText(e.record.lastWriteTime, 'T').c_str());
        text += line + codec.Shown(e.path) + "\n";
    }
    return text;
}

std::string Inspector::Listing(NameCodec& codec) const
{
    std::string text = "installer: " + codec.Shown(installerName_) + "\npayload offset: " +
                       std::to_string(payloadOffset_) + "\nnames: " +
                       (utf8Names_ ? "UTF-8" : "Shift-JIS (code page 932)") + "\ncompression: " + Compression() +
                       "\n";
    char line[160];
    // Each time column is 27 wide, the length of TimeText's output, as in 2020-09-13
    // 12:26:40.0012345.
    std::snprintf(line, sizeof line, "%-4s %12s %8s  %-27s  %-27s  %-27s  %s\n", "kind", "size", "attrib",
                  "created (UTC)", "last access", "last write", "path");
    text += line;
    for (const InspectedEntry& e : entries_) {
        std::snprintf(line, sizeof line, "%-4s %12" PRIu64 " %08" PRIX32 "  %s  %s  %s  ", e.folder ? "D" : "F", e.size,
                      e.record.attributes, TimeText(e.record.creationTime).c_str(),
                      TimeText(e.record.lastAccessTime).c_str(), TimeText(e.record.lastWriteTime).c_str());
        // Folders get a trailing backslash so they stand apart from files of the same name.
        text += line + codec.Shown(e.path) + (e.folder ? "\\" : "") + "\n";
    }
    return text;
}
