/*
 * Reads the resource tree of a Windows PE image into a flat list of entries (type, name, language,
 * code page and bytes), lays such a list out as a new resource section, and writes that section
 * back into the image. Layout parses the MZ and PE headers, the data directory and the section
 * table, and both Read and Rebuild start from it. Read finds the section holding the resource
 * directory, stores the directory's file position, length and RVA, and then walks the three-level
 * tree with ReadEntries within those bounds. Rebuild calls Section to build bytes at the old
 * directory's RVA and splices them into the file in place of the old section. It then moves later
 * sections in the file and, when more memory is needed, in memory, and corrects the directory
 * entries, the symbol pointer, the image sizes and the checksum.
 */
#include "tools/PeResources.h"

#include <algorithm>
#include <cstring>

#include "tools/LittleEndian.h"

using LittleEndian::Get16;
using LittleEndian::Get32;
using LittleEndian::Put32;

namespace {

constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kResourceIndex = 2;   // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr uint32_t kSecurityIndex = 4;   // IMAGE_DIRECTORY_ENTRY_SECURITY: a file offset, not an RVA
constexpr uint32_t kRelocationIndex = 5; // IMAGE_DIRECTORY_ENTRY_BASERELOC
constexpr uint32_t kInitializedData = 0x40; // IMAGE_SCN_CNT_INITIALIZED_DATA
// These are the sizes of a directory table's header, of one of its 8-byte entries (key, target)
// and of a data entry (RVA, size, code page, reserved).
constexpr size_t kTableHeader = 16;
constexpr size_t kTableEntry = 8;
constexpr size_t kDataEntry = 16;
// In a table entry, the high bit of the key marks a name offset and the high bit of the target
// marks a subdirectory offset.
constexpr uint32_t kHighBit = 0x80000000u;
// Directory tables a sound image holds at most: one per type and name;
// more means a loop.
constexpr size_t kMaxTables = 1u << 16;

// Rounds n up to a multiple of alignment, which must not be zero; for example, AlignUp(0x1234,
// 0x200) = 0x1400.
uint64_t AlignUp(uint64_t n, uint64_t alignment)
{
    return (n + alignment - 1) / alignment * alignment;
}

struct SectionHeader {
    // Kept so that WriteSectionHeader can rewrite this header in place.
    size_t at = 0; // file position of the header
    std::string name;
    uint32_t virtualSize = 0;
    uint32_t rva = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;

    // The bytes it takes in memory, before alignment.
    uint32_t Span() const { return virtualSize != 0 ? virtualSize : rawSize; }
    // The lower bound is checked before subtracting, so the difference cannot wrap around. A
    // section whose two sizes are zero holds no address.
    bool Holds(uint32_t address) const { return address >= rva && address - rva < Span(); }
};

// The headers that say where things are.
struct Layout {
    // File positions of the optional header, of its CheckSum field and of the first data directory
    // entry.
    size_t optional = 0;
    size_t checksumPos = 0;
    size_t directory = 0; // the data directory
    uint32_t directoryCount = 0;
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    size_t symbolsPos = 0; // the COFF header's PointerToSymbolTable
    std::vector<SectionHeader> sections;

    // Each data directory entry is 8 bytes, the RVA followed by the size. An index at or beyond
    // the count reads as 0, which means absent.
    uint32_t DirectoryRva(uint32_t index, const std::vector<uint8_t>& image) const
    {
        return index < directoryCount ? Get32(&image[directory + 8 * index]) : 0;
    }
    uint32_t DirectorySize(uint32_t index, const std::vector<uint8_t>& image) const
    {
        return index < directoryCount ? Get32(&image[directory + 8 * index + 4]) : 0;
    }

    // Fills every field from the image, or sets error and returns false at the first header that
    // does not fit or makes no sense. The header's position comes from e_lfanew at 0x3C. It is
    // kept in 64 bits so that the bounds sums cannot overflow.
    bool Read(const std::vector<uint8_t>& image, std::string& error)
    {
        if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
            error = "not a Windows program (no MZ header)";
            return false;
        }
        const uint64_t pe = Get32(&image[0x3C]);
        if (pe + 4 + kCoffHeaderSize > image.size() || std::memcmp(&image[pe], "PE\0\0", 4) != 0) {
            error = "not a Windows program (no PE header)";
            return false;
        }
        const uint64_t coff = pe + 4;
        // In the COFF header, NumberOfSections is at +2, PointerToSymbolTable at +8 and
        // SizeOfOptionalHeader at +16.
        const size_t count = Get16(&image[coff + 2]);
        symbolsPos = static_cast<size_t>(coff + 8);
        const uint64_t optionalSize = Get16(&image[coff + 16]);
        optional = static_cast<size_t>(coff + kCoffHeaderSize);
        const uint64_t table = optional + optionalSize;
        // At least 96 bytes are required so that the fields read below (up to the PE32 directory
        // count at 92) lie in the optional header, and the whole section table must lie in the
        // file.
        if (optionalSize < 96 || table + kSectionHeaderSize * count > image.size()) {
            error = "damaged PE header (optional header or section table)";
            return false;
        }
        const uint16_t magic = Get16(&image[optional]);
        // NumberOfRvaAndSizes is at 92 in PE32 and at 108 in PE32+. Any other magic value is
        // refused.
        const size_t countPos = magic == kMagicPe32 ? 92 : magic == kMagicPe32Plus ? 108 : 0;
        if (countPos == 0 || countPos + 4 > optionalSize) {
            error = "damaged PE header (unknown optional header kind)";
            return false;
        }
        // CheckSum is at offset 64 in both kinds of optional header.
        checksumPos = optional + 64;
        directory = optional + countPos + 4;
        directoryCount = Get32(&image[optional + countPos]);
        // The count is clamped to the entries that the optional header's size can hold, so
        // DirectoryRva never reads beyond it.
        if (directoryCount > (optionalSize - countPos - 4) / 8)
            directoryCount = static_cast<uint32_t>((optionalSize - countPos - 4) / 8);
        // SectionAlignment is at 32 and FileAlignment at 36. Both must be powers of two and
        // section alignment must be at least file alignment, which also keeps AlignUp from
        // dividing by zero.
        sectionAlignment = Get32(&image[optional + 32]);
        fileAlignment = Get32(&image[optional + 36]);
        if (fileAlignment == 0 || (fileAlignment & (fileAlignment - 1)) != 0 || sectionAlignment < fileAlignment ||
            (sectionAlignment & (sectionAlignment - 1)) != 0) {
            error = "damaged PE header (alignment)";
            return false;
        }
        sections.clear();
        for (size_t i = 0; i < count; ++i) {
            const size_t at = static_cast<size_t>(table + kSectionHeaderSize * i);
            SectionHeader s;
            s.at = at;
            // A section name fills 8 bytes with no terminating zero when it is full, so strnlen
            // stops at 8.
            const char* name = reinterpret_cast<const char*>(&image[at]);
            s.name.assign(name, strnlen(name, 8));
            s.virtualSize = Get32(&image[at + 8]);
            s.rva = Get32(&image[at + 12]);
            s.rawSize = Get32(&image[at + 16]);
            s.rawPointer = Get32(&image[at + 20]);
            s.characteristics = Get32(&image[at + 36]);
            // Only sections with file bytes are bounds-checked; a raw size of 0 means the section
            // has no bytes in the file.
            if (s.rawSize != 0 && uint64_t{s.rawPointer} + s.rawSize > image.size()) {
                error = "damaged PE image (section " + s.name + " lies beyond the end of the file)";
                return false;
            }
            sections.push_back(s);
        }
        return true;
    }
};

// Rewrites only the four size and position fields; the name and the characteristics stay as they
// are.
void WriteSectionHeader(std::vector<uint8_t>& image, const SectionHeader& s)
{
    Put32(image, s.at + 8, s.virtualSize);
    Put32(image, s.at + 12, s.rva);
    Put32(image, s.at + 16, s.rawSize);
    Put32(image, s.at + 20, s.rawPointer);
}

} // namespace

ResourceName ResourceName::Id(uint16_t id)
{
    ResourceName n;
    n.id = id;
    return n;
}

ResourceName ResourceName::Named(const std::u16string& name)
{
    ResourceName n;
    n.named = true;
    n.name = name;
    return n;
}

// Named keys sort before numeric IDs. Names are compared by UTF-16 units and IDs by value, which
// is the order a PE directory lists them in.
bool ResourceName::operator<(const ResourceName& other) const
{
    if (named != other.named)
        return named;
    return named ? name < other.name : id < other.id;
}

bool ResourceName::operator==(const ResourceName& other) const
{
    return named == other.named && (named ? name == other.name : id == other.id);
}

// Among the entries of the numeric type, returns the one with the lowest name, then the lowest
// language, or null when there is none.
const ResourceEntry* PeResources::First(uint16_t type) const
{
    const ResourceEntry* first = nullptr;
    for (const ResourceEntry& e : entries_) {
        if (e.type == ResourceName::Id(type) &&
            (first == nullptr || e.name < first->name || (e.name == first->name && e.language < first->language)))
            first = &e;
    }
    return first;
}

// Wraps ReadEntries so that any failure in the tree gives one message.
bool PeResources::ReadTable(const std::vector<uint8_t>& image, size_t table, int level, ResourceEntry& path,
                            std::string& error)
{
    if (ReadEntries(image, table, level, path))
        return true;
    error = "damaged resource directory";
    return false;
}

// Walks one table recursively: level 0 lists types, level 1 names and level 2 languages. `path`
// carries the keys of the current branch, and each language leaf appends a copy of it with its
// code page and bytes. Offsets count from the directory's start (sectionFile_ in the file) and
// must stay within sectionRaw_.
bool PeResources::ReadEntries(const std::vector<uint8_t>& image, size_t table, int level, ResourceEntry& path)
{
    // Offsets are from the section's start; everything lies within its
    // bytes in the file.
    if (++tablesRead_ > kMaxTables || table + kTableHeader > sectionRaw_)
        return false;
    const uint8_t* t = &image[sectionFile_ + table];
    // The named entries are counted at +12 and the ID entries at +14; they follow the header as
    // one run.
    const size_t count = size_t{Get16(t + 12)} + Get16(t + 14);
    if (table + kTableHeader + kTableEntry * count > sectionRaw_)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = t + kTableHeader + kTableEntry * i;
        const uint32_t nameField = Get32(e), target = Get32(e + 4);
        ResourceName key;
        if ((nameField & kHighBit) != 0) {
            // A name is a 16-bit length followed by that many UTF-16 units, at an offset from the
            // directory's start.
            const size_t at = nameField & ~kHighBit;
            if (at + 2 > sectionRaw_)
                return false;
            const size_t length = Get16(&image[sectionFile_ + at]);
            if (at + 2 + 2 * length > sectionRaw_)
                return false;
            key.named = true;
            for (size_t k = 0; k < length; ++k)
                key.name += static_cast<char16_t>(Get16(&image[sectionFile_ + at + 2 + 2 * k]));
        } else {
            // An ID key must fit in 16 bits to be stored in ResourceName.
            if (nameField > 0xFFFF)
                return false;
            key.id = static_cast<uint16_t>(nameField);
        }
        (level == 0 ? path.type : level == 1 ? path.name : path.language) = key;
        // The key just read overwrites the slot for this level, so keys from a previous sibling
        // branch never remain at this level.
        const bool subdirectory = (target & kHighBit) != 0;
        // Types and names lead to tables, languages to data.
        if (subdirectory != (level < 2))
            return false;
        if (subdirectory) {
            if (!ReadEntries(image, target & ~kHighBit, level + 1, path))
                return false;
            continue;
        }
        // The data entry itself must lie within the directory's bytes.
        if (uint64_t{target} + kDataEntry > sectionRaw_)
            return false;
        const uint8_t* d = &image[sectionFile_ + target];
        // The data's RVA must fall inside the directory's part of the section and its end must not
        // pass the section's file bytes. For example, with sectionRva_ 0x5000 and sectionRaw_
        // 0x800, data at 0x5700 can be at most 0x100 bytes.
        const uint32_t rva = Get32(d), size = Get32(d + 4);
        // The data lies in the section's bytes in the file.
        if (rva < sectionRva_ || uint64_t{rva} - sectionRva_ + size > sectionRaw_)
            return false;
        // Resources that share their bytes, or more of them than tables
        // could list: no compiler makes such a directory.
        dataRead_ += size;
        // Because dataRead_ is a running total, bytes that are counted twice soon exceed the
        // section, and the entry count is capped like the table count.
        if (dataRead_ > sectionRaw_ || entries_.size() >= kMaxTables)
            return false;
        // The code page is stored at +8 of the data entry.
        path.codePage = Get32(d + 8);
        const size_t from = sectionFile_ + (rva - sectionRva_);
        path.data.assign(image.begin() + static_cast<ptrdiff_t>(from), image.begin() + static_cast<ptrdiff_t>(from + size));
        entries_.push_back(path);
    }
    return true;
}

// Resets all read state so that a second call starts fresh. An image with no resource directory
// (RVA 0) succeeds with no entries.
bool PeResources::Read(const std::vector<uint8_t>& image, std::string& error)
{
    entries_.clear();
    hasSection_ = false;
    tablesRead_ = 0;
    dataRead_ = 0;
    Layout layout;
    if (!layout.Read(image, error))
        return false;
    const uint32_t rva = layout.DirectoryRva(kResourceIndex, image);
    if (rva == 0)
        return true;
    for (const SectionHeader& s : layout.sections) {
        if (!s.Holds(rva))
            continue;
        // From the directory to the end of the section's bytes in the file.
        if (rva - s.rva >= s.rawSize) {
            error = "damaged resource directory (outside the file)";
            return false;
        }
        // Stores where the directory sits in the file and how many bytes remain to the end of its
        // section. For example, a section at RVA 0x5000 with a raw pointer of 0x3000 and a raw
        // size of 0x800, holding a directory at 0x5100, gives sectionFile_ 0x3100 and sectionRaw_
        // 0x700.
        sectionFile_ = s.rawPointer + (rva - s.rva);
        sectionRaw_ = s.rawSize - (rva - s.rva);
        sectionRva_ = rva;
        hasSection_ = true;
        ResourceEntry path;
        // Only the first section that holds the RVA is read.
        return ReadTable(image, 0, 0, path, error);
    }
    // The directory RVA lies in none of the sections.
    error = "damaged resource directory (in no section)";
    return false;
}

// Builds a section in this order: all tables (breadth-first), then the names, then the data
// entries from the next multiple of 8, then each resource's bytes at a multiple of 8, the whole
// padded to 8. Offsets in tables are from the section's start, and data entries carry `rva` plus
// the data's position. `entries` is taken by value because it is sorted here.
std::vector<uint8_t> PeResources::Section(std::vector<ResourceEntry> entries, uint32_t rva)
{
    // Directory order: by type, then name, then language.
    std::stable_sort(entries.begin(), entries.end(), [](const ResourceEntry& a, const ResourceEntry& b) {
        if (!(a.type == b.type))
            return a.type < b.type;
        if (!(a.name == b.name))
            return a.name < b.name;
        return a.language < b.language;
    });
    // The tree: each table's entries as ranges of `entries`.
    struct Table {
        // A half-open range [first, last) of the sorted entries that lie below this table.
        size_t first, last; // the entries below it
        int level;
        size_t at = 0;
    };
    // The key a table at the given level sorts by, taken from the entry at position i.
    auto keyOf = [&entries](size_t i, int level) -> const ResourceName& {
        return level == 0 ? entries[i].type : level == 1 ? entries[i].name : entries[i].language;
    };
    // The ranges a table's entries cover, one per distinct key.
    auto split = [&](const Table& t) {
        std::vector<std::pair<size_t, size_t>> ranges;
        for (size_t i = t.first; i < t.last;) {
            size_t j = i + 1;
            while (j < t.last && keyOf(j, t.level) == keyOf(i, t.level))
                ++j;
            ranges.emplace_back(i, j);
            i = j;
        }
        return ranges;
    };
    // Tables level by level: the root, the types' tables, the names'.
    std::vector<Table> tables{{0, entries.size(), 0}};
    size_t size = 0;
    for (size_t k = 0; k < tables.size(); ++k) {
        tables[k].at = size;
        const auto ranges = split(tables[k]);
        size += kTableHeader + kTableEntry * ranges.size();
        if (tables[k].level < 2) {
            for (const auto& r : ranges)
                tables.push_back({r.first, r.second, tables[k].level + 1});
        }
    }
    // Then the names, each a length and its UTF-16 units; then the data
    // entries; then the data.
    size_t namesSize = 0;
    for (const Table& t : tables) {
        for (const auto& r : split(t)) {
            const ResourceName& key = keyOf(r.first, t.level);
            if (key.named)
                namesSize += 2 + 2 * key.name.size();
        }
    }
    // Names follow the tables directly; each takes an even number of bytes.
    const size_t namesAt = size;
    const size_t dataEntriesAt = static_cast<size_t>(AlignUp(namesAt + namesSize, 8));
    size_t dataAt = dataEntriesAt + kDataEntry * entries.size();
    // Everything up to the end of the data entries starts as zeros and is filled in below; each
    // resource's bytes go at the next multiple of 8.
    std::vector<uint8_t> out(dataAt, 0);
    for (const ResourceEntry& e : entries) {
        dataAt = static_cast<size_t>(AlignUp(dataAt, 8));
        out.resize(dataAt, 0);
        out.insert(out.end(), e.data.begin(), e.data.end());
        dataAt = out.size();
    }
    out.resize(static_cast<size_t>(AlignUp(out.size(), 8)), 0);
    // Fill in the tables; a language's entry points at its data entry.
    size_t nameAt = namesAt;
    // Subdirectory entries are written in the same level order in which the tables were created,
    // so the n-th one written points at tables[n]. Counting starts at 1 to skip the root.
    size_t nextTable = 1;
    // This repeats the placement loop's alignment, leaf by leaf in sorted order, so each data
    // entry's RVA matches where its bytes were put.
    size_t dataPos = static_cast<size_t>(AlignUp(dataEntriesAt + kDataEntry * entries.size(), 8));
    for (const Table& t : tables) {
        const auto ranges = split(t);
        size_t named = 0;
        for (const auto& r : ranges)
            named += keyOf(r.first, t.level).named ? 1 : 0;
        // The number of named keys goes at +12 and the number of IDs at +14. The named runs come
        // first, which matches the order of the entries that follow.
        LittleEndian::Put16(out, t.at + 12, static_cast<uint16_t>(named));
        LittleEndian::Put16(out, t.at + 14, static_cast<uint16_t>(ranges.size() - named));
        size_t entryAt = t.at + kTableHeader;
        for (const auto& r : ranges) {
            const ResourceName& key = keyOf(r.first, t.level);
            if (key.named) {
                // The high bit marks the key as an offset to a name, which is written into the
                // names area as its length and its units.
                Put32(out, entryAt, static_cast<uint32_t>(nameAt) | kHighBit);
                LittleEndian::Put16(out, nameAt, static_cast<uint16_t>(key.name.size()));
                for (size_t k = 0; k < key.name.size(); ++k)
                    LittleEndian::Put16(out, nameAt + 2 + 2 * k, key.name[k]);
                nameAt += 2 + 2 * key.name.size();
            } else {
                Put32(out, entryAt, key.id);
            }
            if (t.level < 2) {
                // The high bit marks a subdirectory. At level 2 the target has no high bit and is
                // a data entry's offset.
                Put32(out, entryAt + 4, static_cast<uint32_t>(tables[nextTable++].at) | kHighBit);
            } else {
                // One language, one resource.
                const size_t index = r.first;
                // A data entry's slot is fixed by the position of its first entry in the sorted
                // list.
                const size_t d = dataEntriesAt + kDataEntry * index;
                Put32(out, entryAt + 4, static_cast<uint32_t>(d));
                dataPos = static_cast<size_t>(AlignUp(dataPos, 8));
                Put32(out, d, rva + static_cast<uint32_t>(dataPos));
                Put32(out, d + 4, static_cast<uint32_t>(entries[index].data.size()));
                Put32(out, d + 8, entries[index].codePage);
                dataPos += entries[index].data.size();
            }
            entryAt += kTableEntry;
        }
    }
    return out;
}

// For example, with checksumPos at 64, a 4-byte image 01 00 02 00 sums 1 + 2 = 3, plus its length
// 4, giving 7.
uint32_t PeResources::Checksum(const std::vector<uint8_t>& image, size_t checksumPos)
{
    // The 16-bit one's-complement-style sum of the image's words (the
    // checksum field counted as zero, an odd last byte as a word of its
    // own), folded, plus the image's length.
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        if (i >= checksumPos && i < checksumPos + 4)
            continue;
        // A last byte on its own, with an odd length, counts as a word of its own.
        sum += i + 1 < image.size() ? Get16(&image[i]) : image[i];
        // Folding the carry back in at each step keeps the sum within 17 bits.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + image.size());
}

// Replaces the resource section with one built from entries_. `image` is swapped for the new file
// only on success; every failure leaves it as it was.
bool PeResources::Rebuild(std::vector<uint8_t>& image, std::string& error) const
{
    Layout layout;
    if (!layout.Read(image, error))
        return false;
    const uint32_t rva = layout.DirectoryRva(kResourceIndex, image);
    // The section must start exactly at the directory's RVA; when several do, the last one found
    // is used.
    size_t index = layout.sections.size();
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        if (rva != 0 && layout.sections[i].rva == rva)
            index = i;
    }
    // The directory must open a section of its own, which is then all
    // resources: the section is written anew as a whole.
    if (index == layout.sections.size()) {
        error = rva == 0 ? "the stub has no resource section" : "the stub's resources do not open a section of their own";
        return false;
    }
    const SectionHeader old = layout.sections[index];
    const std::vector<uint8_t> section = Section(entries_, rva);
    const uint32_t alignment = layout.sectionAlignment;
    // Later sections in the file and in memory; none may lie before it.
    for (size_t i = index + 1; i < layout.sections.size(); ++i) {
        // Later sections must not start before this one in memory and must not overlap its bytes
        // in the file, so moving only these later sections keeps the order.
        const SectionHeader& s = layout.sections[i];
        if (s.rva < old.rva || (s.rawSize != 0 && s.rawPointer < old.rawPointer + old.rawSize)) {
            error = "the stub's section " + s.name + " lies in the middle of its resources";
            return false;
        }
    }
    for (size_t i = 0; i < index; ++i) {
        // Earlier sections must lie before this one both in memory and in the file.
        const SectionHeader& s = layout.sections[i];
        if (s.rva > old.rva || (s.rawSize != 0 && s.rawPointer > old.rawPointer)) {
            error = "the stub's section " + s.name + " lies behind its resources but comes before them in its table";
            return false;
        }
    }
    // Room in memory: up to the next section, or without one, the end.
    const bool last = index + 1 == layout.sections.size();
    // For example, with an alignment of 0x1000, this section at 0x5000 and the next at 0x7000 give
    // a room of 0x2000. A new section of 0x2345 bytes needs 0x3000, so the later sections move by
    // 0x1000.
    const uint64_t room = last ? AlignUp(old.Span(), alignment) : layout.sections[index + 1].rva - old.rva;
    const uint64_t needed = AlignUp(section.size(), alignment);
    uint32_t moveBy = 0;
    SectionHeader fresh = old;
    fresh.virtualSize = static_cast<uint32_t>(section.size());
    if (!last && needed > room) {
        moveBy = static_cast<uint32_t>(needed - room);
        // Only base relocations may move: nothing in the program points at
        // them, the data directory alone.
        const uint32_t relocations = layout.DirectoryRva(kRelocationIndex, image);
        // Every later section must hold the base relocation RVA, so the only section that can move
        // is one that holds the relocations.
        for (size_t i = index + 1; i < layout.sections.size(); ++i) {
            const SectionHeader& s = layout.sections[i];
            if (!s.Holds(relocations)) {
                error = "the new resources need " + std::to_string(needed - room) + " more bytes in memory, and the "
                        "stub's section " + s.name + " behind them cannot move";
                return false;
            }
        }
    } else if (!last && needed < room) {
        // Sections follow each other without gaps in memory: this one
        // keeps its room.
        fresh.virtualSize = static_cast<uint32_t>(room);
    }
    // The file size of the new section is rounded up to the file alignment.
    fresh.rawSize = static_cast<uint32_t>(AlignUp(section.size(), layout.fileAlignment));
    // The old section ends at the file alignment after its bytes (a linker
    // may give a raw size short of it), or at the end of the file.
    const uint64_t oldEnd =
        std::min<uint64_t>(AlignUp(uint64_t{old.rawPointer} + old.rawSize, layout.fileAlignment), image.size());
    // This is how far everything behind the section moves in the file, and it may be negative. For
    // example, a raw pointer of 0x3000 with a raw size of 0x1800 and a file alignment of 0x200
    // ends at 0x4800; a new raw size of 0x2400 ends at 0x5400, a shift of 0xC00.
    const int64_t fileShift = static_cast<int64_t>(old.rawPointer + uint64_t{fresh.rawSize}) - static_cast<int64_t>(oldEnd);
    // The file must stay below 2 GiB so that 32-bit offsets and the signed shift keep their
    // meaning.
    if (image.size() + static_cast<uint64_t>(std::max<int64_t>(fileShift, 0)) > 0x7FFFFFFFu) {
        error = "the stub would be too large (2 GiB or more)";
        return false;
    }
    // The new file: up to the section, the section, what followed it.
    std::vector<uint8_t> out(image.begin(), image.begin() + static_cast<ptrdiff_t>(old.rawPointer));
    // The zeros pad the new section to its raw size; then everything from the old end follows,
    // including later sections and any bytes appended after them.
    out.insert(out.end(), section.begin(), section.end());
    out.resize(out.size() + (fresh.rawSize - section.size()), 0);
    out.insert(out.end(), image.begin() + static_cast<ptrdiff_t>(oldEnd), image.end());
    // Headers: this section, the later ones, the data directory.
    WriteSectionHeader(out, fresh);
    // The old headers of the later sections, used below to find which directory entries pointed
    // into them.
    std::vector<SectionHeader> moved;
    for (size_t i = index + 1; i < layout.sections.size(); ++i) {
        SectionHeader s = layout.sections[i];
        moved.push_back(s);
        // A section with no file bytes keeps its raw pointer.
        if (s.rawSize != 0)
            s.rawPointer = static_cast<uint32_t>(s.rawPointer + fileShift);
        s.rva += moveBy;
        WriteSectionHeader(out, s);
    }
    // Directory entries that point into moved sections move with them. The security entry is
    // skipped because it holds a file offset, and the resource entry keeps its RVA but gets its
    // new size.
    for (uint32_t d = 0; d < layout.directoryCount; ++d) {
        const uint32_t at = layout.DirectoryRva(d, image);
        if (d == kSecurityIndex || at == 0)
            continue;
        for (const SectionHeader& s : moved) {
            if (s.Holds(at))
                Put32(out, layout.directory + 8 * d, at + moveBy);
        }
    }
    Put32(out, layout.directory + 8 * kResourceIndex + 4, static_cast<uint32_t>(section.size()));
    // The symbol table pointer is a file offset, so it shifts only when it lay at or behind the
    // old section's end.
    const uint32_t symbols = Get32(&image[layout.symbolsPos]);
    if (symbols != 0 && symbols >= oldEnd)
        Put32(out, layout.symbolsPos, static_cast<uint32_t>(symbols + fileShift));
    // Sizes: the image in memory, and its initialised data.
    uint64_t imageEnd = 0;
    // SizeOfImage at +56 becomes the aligned end of the highest section in memory, counting this
    // section's new span and the moved RVAs.
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionHeader& s = i == index ? fresh : layout.sections[i];
        const uint32_t at = i > index ? s.rva + moveBy : s.rva;
        imageEnd = std::max<uint64_t>(imageEnd, at + AlignUp(s.Span(), alignment));
    }
    Put32(out, layout.optional + 56, static_cast<uint32_t>(imageEnd));
    // SizeOfInitializedData at +8 changes by the change in raw size, but only when this section is
    // marked as initialized data.
    if ((old.characteristics & kInitializedData) != 0) {
        const uint32_t initialized = Get32(&image[layout.optional + 8]);
        Put32(out, layout.optional + 8, initialized - old.rawSize + fresh.rawSize);
    }
    // The checksum, when the image carries one: over the whole new file.
    if (Get32(&image[layout.checksumPos]) != 0)
        Put32(out, layout.checksumPos, Checksum(out, layout.checksumPos));
    // The new file replaces the image only here, after every check has passed.
    image.swap(out);
    return true;
}
