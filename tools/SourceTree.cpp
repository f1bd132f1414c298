/*
 * Reads the payload folder in two passes. ScanFolder lists the host tree once, applies the
 * exclusions, refuses links and other kinds of entry, collects counts, sizes and stored times, and
 * notes the first name the codec cannot convert. NameFolder runs only after that, once the
 * encoding of the whole tree is known: it gives each entry its archive name, checks for names that
 * differ only in case and for path lengths, and sorts each folder by name bytes. Problems make
 * Scan fail; warnings do not.
 */
#include "tools/SourceTree.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "payload/ArchiveName.h"
#include "support/EscapedUnit.h"
#include "support/RCAnsiStr.h"
#include "tools/host/HostFolder.h"
#include "tools/PathPattern.h"
#include "tools/host/NameCodec.h"

// These are the namespace-scope definitions of the static constexpr arrays, which code before
// C++17 needs wherever they are odr-used.
constexpr char SourceTree::kTypicalWorkFolder[];
constexpr char SourceTree::kShortestWorkFolder[];

namespace {

// Names are ordered by raw unsigned bytes, and a name that is a prefix of another comes first:
// "ab" sorts before "abc", which sorts before "b", and "B" (0x42) sorts before "a" (0x61).
bool NameBytesBefore(const SourceEntry& a, const SourceEntry& b)
{
    size_t n = std::min(a.name.size(), b.name.size());
    int c = std::memcmp(a.name.data(), b.name.data(), n);
    return c != 0 ? c < 0 : a.name.size() < b.name.size();
}

} // namespace

bool SourceTree::Scan(const std::string& root)
{
    // Scan can be called again, so all results of an earlier scan are cleared first.
    top_.clear();
    excluded_.clear();
    problems_.clear();
    warnings_.clear();
    contentBytes_ = 0;
    files_ = folders_ = nonAscii_ = 0;
    firstNonAscii_.clear();
    firstUtf8Name_.clear();
    const HostEntry::Kind kind = HostFolder::KindOf(root);
    if (kind != HostEntry::Folder) {
        problems_.push_back(kind == HostEntry::Missing ? "the folder to pack, " + root + ", does not exist"
                                                       : root + ": not a folder");
        return false;
    }
    // Read once (reading moves the folders' last-access times), named
    // after: in code page 932 when every name has its form there, the
    // archive of old; else every name in UTF-8.
    ScanFolder(root, std::string(), top_);
    // A single unconvertible name anywhere switches the whole tree to UTF-8, which is why naming
    // has to wait until the scan is complete.
    utf8Names_ = !firstUtf8Name_.empty();
    NameFolder(top_, std::string());
    return problems_.empty();
}

bool SourceTree::Name(SourceEntry& e)
{
    static const char kUnsafe[] = ": Windows cannot use this name as it stands (a device name such as CON or COM1, a "
                                  "trailing dot or blank, a control character, or one of \\ / : * ? \" < > |)";
    RCAnsiStr form;
    if (utf8Names_) {
        e.name = e.hostName;
        int32_t units = 0;
        // If FromUtf8 fails, the name is not valid UTF-8. Name then returns false, and NameFolder
        // skips the case-clash and length checks for that entry.
        if (!EscapedUnit::FromUtf8(e.name.c_str(), form, &units)) {
            problems_.push_back(e.hostPath + ": the name is not valid UTF-8");
            return false;
        }
        // A valid UTF-8 name can still be unsafe. It is kept but reported, and Name still returns
        // true.
        if (!DecodeUtf8ArchiveName(e.name.c_str(), form))
            problems_.push_back(e.hostPath + kUnsafe);
        return true;
    }
    // In code page 932, e.name already holds the form that ToArchive gave it during the scan.
    if (!IsSafeArchiveName(e.name.c_str()))
        problems_.push_back(e.hostPath + kUnsafe);
    return true;
}

size_t SourceTree::PathLength(const std::string& relative) const
{
    RCAnsiStr form;
    int32_t units = 0;
    // With UTF-8 names the length is the unit count from FromUtf8; otherwise it is the byte count,
    // so a two-byte code page 932 character counts as 2.
    if (utf8Names_ && EscapedUnit::FromUtf8(relative.c_str(), form, &units))
        return static_cast<size_t>(units);
    return relative.size();
}

void SourceTree::StoredTimes(FileAttributeRecord& record) const
{
    // When access times are not kept, the write time is stored in their place, so the access times
    // that reading the tree itself changes never reach the archive.
    if (!times_.keepAccessTimes)
        record.lastAccessTime = record.lastWriteTime;
    if (times_.clamp) {
        // With a latest time of 100, a write time of 150 is stored as 100; earlier times are
        // stored unchanged.
        for (uint64_t* t : {&record.creationTime, &record.lastAccessTime, &record.lastWriteTime}) {
            if (*t > times_.latest)
                *t = times_.latest;
        }
    }
}

void SourceTree::ScanFolder(const std::string& hostPath, const std::string& relative, std::vector<SourceEntry>& out)
{
    std::vector<HostEntry> listed;
    std::string error;
    if (!HostFolder::List(hostPath, listed, error)) {
        problems_.push_back(error);
        return;
    }
    for (const HostEntry& h : listed) {
        std::string path = HostFolder::Join(hostPath, h.name);
        const std::string below = relative.empty() ? h.name : relative + "/" + h.name;
        // Patterns are matched against the slash-separated path below the root, before any other
        // check, so an excluded entry is never refused, named or counted.
        auto excludedBy = std::find_if(excludes_.begin(), excludes_.end(),
                                       [&below](const std::string& p) { return PathPattern::Matches(p, below); });
        if (excludedBy != excludes_.end()) {
            excluded_.push_back({path, below, *excludedBy});
            continue;
        }
        if (h.kind == HostEntry::Link) {
            problems_.push_back(path + ": a link (links are not followed; put the file or folder itself there)");
            continue;
        }
        if (h.kind == HostEntry::Other) {
            problems_.push_back(path + ": neither a file nor a folder");
            continue;
        }
        SourceEntry e;
        e.hostPath = path;
        e.hostName = h.name;
        e.folder = h.kind == HostEntry::Folder;
        e.size = h.size;
        e.record = h.record;
        StoredTimes(e.record);
        // Every name is tried with the codec, so e.name already holds the code page form if the
        // whole tree turns out to have one.
        if (!codec_.ToArchive(h.name, e.name) && firstUtf8Name_.empty())
            firstUtf8Name_ = path;
        // The expression nonAscii_++ == 0 is true only for the first non-ASCII name, which is the
        // one recorded.
        if (std::any_of(h.name.begin(), h.name.end(), [](char c) { return (c & 0x80) != 0; }) && nonAscii_++ == 0)
            firstNonAscii_ = path;
        // The limit applies to files only: a file of 2^31 - 1 bytes passes, and one of 2^31 bytes
        // is refused.
        if (!e.folder && e.size > kMaxFileSize)
            problems_.push_back(path + ": 2 GiB or larger; the launcher takes files below 2 GiB only");
        if (e.folder) {
            ++folders_;
            ScanFolder(path, below, e.children);
        } else {
            ++files_;
            contentBytes_ += static_cast<uint64_t>(e.size);
        }
        out.push_back(std::move(e));
    }
}

void SourceTree::NameFolder(std::vector<SourceEntry>& entries, const std::string& archivePath)
{
    // Windows compares names without regard to case: the first name seen
    // under a key, for the message when a second one comes.
    std::map<std::u32string, std::string> seen;
    for (SourceEntry& e : entries) {
        const bool named = Name(e);
        std::u32string key;
        // Only entries that got a name are keyed. FoldKey ignores case, so Readme.txt and
        // README.TXT collide, and the second is reported together with the first one's host name.
        if (named && codec_.FoldKey(e.hostName, key)) {
            auto found = seen.find(key);
            if (found != seen.end())
                problems_.push_back(e.hostPath + ": Windows takes this name and \"" + found->second +
                                    "\" to be the same (case does not count)");
            else
                seen.emplace(key, e.hostName);
        }

        // Archive paths join names with backslashes, unlike the slash-separated paths used to
        // match exclusions.
        std::string relative = archivePath.empty() ? e.name : archivePath + "\\" + e.name;
        const size_t length = PathLength(relative);
        const char* unit = utf8Names_ ? " UTF-16 units" : " bytes";
        // sizeof counts the terminator, hence the -1; the limit also drops the terminator that
        // MAX_PATH includes.
        size_t full = sizeof kTypicalWorkFolder - 1 + length;
        size_t limit = (e.folder ? kMaxFolderPath : kMaxPath) - 1;
        size_t shortest = sizeof kShortestWorkFolder - 1 + length;
        // A path too long even under the shortest work folder is a problem everywhere. A path too
        // long only under the typical one is just a warning.
        if (named && shortest > limit)
            problems_.push_back(e.hostPath + ": the path will be at least " + std::to_string(shortest) + unit +
                                " long on any machine (the shortest work folder takes " +
                                std::to_string(sizeof kShortestWorkFolder - 1) + "); Windows allows " +
                                std::to_string(limit));
        else if (named && full > limit)
            warnings_.push_back(e.hostPath + ": the path will be about " + std::to_string(full) + unit +
                                " long on the user's machine (a typical work folder takes " +
                                std::to_string(sizeof kTypicalWorkFolder - 1) + "); Windows allows " +
                                std::to_string(limit));
        if (e.folder)
            NameFolder(e.children, relative);
    }
    // Sorting comes after the checks and the recursion, so messages follow the host's listing
    // order while the stored order is by name bytes.
    std::sort(entries.begin(), entries.end(), NameBytesBefore);
}
