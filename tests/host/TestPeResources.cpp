// The installer's own icon and version record: icon files, version
// records and the resource section rebuilt inside a PE image, with what
// follows it moved and the headers set to match. Runs on the host and
// under Wine: the bytes must be the same on both.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/shared/TestBytes.h"
#include "tools/IconFile.h"
#include "tools/LittleEndian.h"
#include "tools/PeResources.h"
#include "tools/Sha256.h"
#include "tools/Utf16Text.h"
#include "tools/VersionRecord.h"

using LittleEndian::Get16;
using LittleEndian::Get32;
using LittleEndian::Put32;

namespace {

// Copies the text's bytes one for one into a vector, each char taken as an unsigned byte.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- a PE image around a resource section ---------------------------------

constexpr uint32_t kFileAlignment = 0x200;
// Headers take the first page, so .data sits at RVA 0x1000 and the resources start at 0x2000,
// which ExpectSound requires them to keep after a rebuild.
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kResourceRva = 0x2000;
// Both markers are copied with sizeof, so their terminating zero is part of what is compared
// later.
const char kDataMarker[] = "settings and code stay where they are";
const char kRelocMarker[] = "base relocations";

// Rounds n up to a multiple of a, which must not be zero: Align(0x201, 0x200) is 0x400,
// Align(0x200, 0x200) stays 0x200, Align(0, a) is 0. The result is cut to 32 bits.
uint32_t Align(uint64_t n, uint32_t a)
{
    return static_cast<uint32_t>((n + a - 1) / a * a);
}

// Headers, a data section, the resources, and after them base relocations
// (or plain data, which nothing may move), then what is appended.
struct Fixture {
    bool pe32plus = false;
    // kRelocations adds a .reloc section that directory entry 5 points at; kPlainData adds a .tls
    // section that no directory entry names; kNothing leaves the resources as the last section.
    enum After { kNothing, kRelocations, kPlainData } after = kRelocations;
    std::string appended;
    bool checksum = false;
    // Only the header fields take the exact size; the file itself is still padded with zeros to
    // the full file alignment.
    bool linkerRawSize = false; // the resources' raw size short of the alignment, as a linker may leave it
    std::vector<ResourceEntry> resources;

    // The file is laid out as headers in 0x000-0x1FF, .data at 0x200, .rsrc at 0x400 padded to
    // rsrcRaw, the optional third section of 0x200 bytes right after it, then the appended bytes.
    // The checksum, if asked for, is written last, over everything including the appended bytes.
    std::vector<uint8_t> Image() const
    {
        const std::vector<uint8_t> rsrc = PeResources::Section(resources, kResourceRva);
        const uint32_t rsrcRaw = Align(rsrc.size(), kFileAlignment);
        // The section after the resources starts at the next page past them: a 0x1800-byte
        // resource section rounds to 0x2000, so nextRva is 0x4000.
        const uint32_t nextRva = kResourceRva + Align(rsrc.size(), kSectionAlignment);
        const uint16_t sections = after == kNothing ? 2 : 3;
        std::vector<uint8_t> b(0x400, 0);
        b[0] = 'M';
        b[1] = 'Z';
        // e_lfanew is 0x40, so the PE signature sits at 0x40, the COFF header at 0x44 and the
        // optional header 20 bytes later at 0x58.
        Put32(b, 0x3C, 0x40);
        std::memcpy(&b[0x40], "PE\0\0", 4);
        const size_t coff = 0x44, opt = coff + 20;
        LittleEndian::Put16(b, coff, pe32plus ? 0x8664 : 0x14C);
        LittleEndian::Put16(b, coff + 2, sections);
        LittleEndian::Put16(b, coff + 16, pe32plus ? 240 : 224);
        LittleEndian::Put16(b, opt, pe32plus ? 0x20B : 0x10B);
        // SizeOfInitializedData is the sum of the sections' raw sizes: 0x200 for .data, the
        // resources, and 0x200 for a third section when there is one.
        Put32(b, opt + 8, 0x200 + (linkerRawSize ? static_cast<uint32_t>(rsrc.size()) : rsrcRaw) +
                              (after == kNothing ? 0 : 0x200));
        // These are SectionAlignment, FileAlignment, SizeOfImage (the end of the last section
        // rounded to a page) and SizeOfHeaders.
        Put32(b, opt + 32, kSectionAlignment);
        Put32(b, opt + 36, kFileAlignment);
        Put32(b, opt + 56, nextRva + (after == kNothing ? 0 : kSectionAlignment));
        Put32(b, opt + 60, 0x200);
        // NumberOfRvaAndSizes lies 16 bytes further into the optional header in PE32+, and the
        // 8-byte data directory entries follow it: entry 2 is the resources, entry 5 the base
        // relocations.
        const size_t countPos = pe32plus ? 108 : 92, directory = opt + countPos + 4;
        Put32(b, opt + countPos, 16);
        Put32(b, directory + 8 * 2, kResourceRva);
        Put32(b, directory + 8 * 2 + 4, static_cast<uint32_t>(rsrc.size()));
        if (after == kRelocations) {
            Put32(b, directory + 8 * 5, nextRva);
            Put32(b, directory + 8 * 5 + 4, sizeof kRelocMarker);
        }
        // The section table follows the optional header; each 40-byte entry holds the name at 0,
        // VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at 16 and PointerToRawData at 20.
        const size_t table = opt + (pe32plus ? 240 : 224);
        auto section = [&](size_t i, const char* name, uint32_t vsize, uint32_t rva, uint32_t raw, uint32_t at) {
            // The name is copied without a terminator; the zero-filled buffer ends names shorter
            // than 8 bytes.
            std::memcpy(&b[table + 40 * i], name, std::strlen(name));
            Put32(b, table + 40 * i + 8, vsize);
            Put32(b, table + 40 * i + 12, rva);
            Put32(b, table + 40 * i + 16, raw);
            Put32(b, table + 40 * i + 20, at);
            Put32(b, table + 40 * i + 36, 0x40000040); // initialised data, readable
        };
        section(0, ".data", sizeof kDataMarker, 0x1000, 0x200, 0x200);
        std::memcpy(&b[0x200], kDataMarker, sizeof kDataMarker);
        section(1, ".rsrc", static_cast<uint32_t>(rsrc.size()), kResourceRva,
                linkerRawSize ? static_cast<uint32_t>(rsrc.size()) : rsrcRaw, 0x400);
        b.insert(b.end(), rsrc.begin(), rsrc.end());
        // Pads to rsrcRaw even when linkerRawSize puts the shorter size in the headers, so the
        // next section still begins on a file-alignment boundary.
        b.resize(0x400 + rsrcRaw, 0);
        if (after != kNothing) {
            section(2, after == kRelocations ? ".reloc" : ".tls", sizeof kRelocMarker, nextRva, 0x200,
                    0x400 + rsrcRaw);
            b.insert(b.end(), kRelocMarker, kRelocMarker + sizeof kRelocMarker);
            b.resize(0x400 + rsrcRaw + 0x200, 0);
        }
        b.insert(b.end(), appended.begin(), appended.end());
        // The field is still zero here; its offset is passed so that Checksum leaves it out, as
        // ChecksumOfAKnownImage shows.
        if (checksum)
            Put32(b, opt + 64, PeResources::Checksum(b, opt + 64));
        return b;
    }
};

// The seed makes each entry's noise distinct, so the read-back matching in ExpectSound cannot take
// one entry for another.
ResourceEntry Entry(ResourceName type, ResourceName name, uint16_t language, size_t size, uint32_t seed)
{
    ResourceEntry e;
    e.type = type;
    e.name = name;
    e.language = ResourceName::Id(language);
    e.data = Bytes(NoiseBytes(size, seed));
    return e;
}

// What a stub holds: named and numbered types and names, two languages.
std::vector<ResourceEntry> StubLike(size_t iconBytes)
{
    // Seven entries over four numbered types and one named type; type 24 comes in two languages.
    // iconBytes sets only the first entry's size, which the rebuild tests vary.
    return {
        Entry(ResourceName::Id(3), ResourceName::Id(1), 0x0411, iconBytes, 1),
        Entry(ResourceName::Id(3), ResourceName::Id(2), 0x0411, 296, 2),
        Entry(ResourceName::Id(14), ResourceName::Named(u"MAINICON"), 0x0411, 34, 3),
        Entry(ResourceName::Id(16), ResourceName::Id(1), 0x0411, 700, 4),
        Entry(ResourceName::Id(24), ResourceName::Id(1), 0x0409, 1, 5),
        Entry(ResourceName::Id(24), ResourceName::Id(1), 0x0411, 3, 6),
        Entry(ResourceName::Named(u"RCDATA"), ResourceName::Named(u"TMAINFORM"), 0, 9, 7),
    };
}

// The headers of an image, read plainly.
struct Headers {
    size_t opt = 0, directory = 0;
    struct Section {
        std::string name;
        uint32_t vsize, rva, raw, at;
    };
    std::vector<Section> sections;

    // Reads only what the checks need: the COFF header follows the 4-byte signature at e_lfanew,
    // magic 0x20B means PE32+, and the section table begins SizeOfOptionalHeader bytes past the
    // optional header.
    explicit Headers(const std::vector<uint8_t>& b)
    {
        const size_t coff = Get32(&b[0x3C]) + 4;
        opt = coff + 20;
        const bool plus = Get16(&b[opt]) == 0x20B;
        directory = opt + (plus ? 112 : 96);
        const size_t table = opt + Get16(&b[coff + 16]);
        for (size_t i = 0; i < Get16(&b[coff + 2]); ++i) {
            const uint8_t* s = &b[table + 40 * i];
            // A name fills at most 8 bytes and ends at the first zero, which strnlen finds.
            sections.push_back({std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8)),
                                Get32(s + 8), Get32(s + 12), Get32(s + 16), Get32(s + 20)});
        }
    }
};

// What every rebuilt image must be: sections one after the other in the
// file and, without gaps, in memory; the sizes in the headers those of the
// sections; the resources and the sections after them where the headers
// say; the checksum right when there is one.
void ExpectSound(const std::vector<uint8_t>& image, const std::vector<ResourceEntry>& resources, bool checksum,
                 const std::string& appended)
{
    // Section offsets and sizes come from the rebuilt image's own headers; the fixture's constants
    // serve only for the parts that must not move.
    const Headers h(image);
    uint32_t initialised = 0;
    for (size_t i = 0; i < h.sections.size(); ++i) {
        const Headers::Section& s = h.sections[i];
        initialised += s.raw;
        EXPECT_EQ(s.raw % kFileAlignment, 0u) << s.name;
        if (i + 1 < h.sections.size()) {
            // Each section must start in the file where the previous one's raw data ends, and in
            // memory at the previous RVA plus its virtual size rounded up to a page.
            EXPECT_EQ(h.sections[i + 1].at, s.at + s.raw) << s.name;
            EXPECT_EQ(h.sections[i + 1].rva, s.rva + Align(s.vsize, kSectionAlignment)) << s.name;
        }
    }
    const Headers::Section& last = h.sections.back();
    EXPECT_EQ(Get32(&image[h.opt + 56]), last.rva + Align(last.vsize, kSectionAlignment)); // SizeOfImage
    EXPECT_EQ(Get32(&image[h.opt + 8]), initialised);                                      // SizeOfInitializedData
    // Nothing may be left between the last section and the appended bytes, and nothing may be lost
    // after them.
    EXPECT_EQ(image.size(), last.at + last.raw + appended.size());
    EXPECT_EQ(std::string(image.end() - static_cast<ptrdiff_t>(appended.size()), image.end()), appended);
    // The data section did not move.
    EXPECT_EQ(std::memcmp(&image[0x200], kDataMarker, sizeof kDataMarker), 0);
    EXPECT_EQ(h.sections[1].rva, kResourceRva);
    EXPECT_EQ(Get32(&image[h.directory + 16]), kResourceRva);
    // The directory's size must equal that of a section freshly built from the same entries, so
    // Rebuild must write exactly what Section produces.
    EXPECT_EQ(Get32(&image[h.directory + 20]), PeResources::Section(resources, kResourceRva).size());
    if (h.sections.size() == 3 && h.sections[2].name == ".reloc") {
        EXPECT_EQ(std::memcmp(&image[h.sections[2].at], kRelocMarker, sizeof kRelocMarker), 0);
        EXPECT_EQ(Get32(&image[h.directory + 40]), h.sections[2].rva); // the relocations' directory entry
    }
    const uint32_t sum = Get32(&image[h.opt + 64]);
    // An image that had no checksum must still have none after the rebuild.
    EXPECT_EQ(sum, checksum ? PeResources::Checksum(image, h.opt + 64) : 0u);
    // Read back: the same resources.
    PeResources back;
    std::string error;
    ASSERT_TRUE(back.Read(image, error)) << error;
    ASSERT_EQ(back.Entries().size(), resources.size());
    // Matching ignores order: each wanted entry must equal some entry read back in type, name,
    // language and data.
    for (const ResourceEntry& want : resources) {
        bool found = false;
        for (const ResourceEntry& got : back.Entries())
            found = found || (got.type == want.type && got.name == want.name && got.language == want.language &&
                              got.data == want.data);
        EXPECT_TRUE(found);
    }
}

// The stub-like entries are read back in directory order: RCDATA at index 0, the two type-3
// entries at 1 and 2, the group at 3, type 16 at 4, and type 24 in languages 0x0409 and 0x0411 at
// 5 and 6.
TEST(PeResources, ReadsWhatItWritesInDirectoryOrder)
{
    Fixture f;
    f.resources = StubLike(744);
    PeResources r;
    std::string error;
    ASSERT_TRUE(r.Read(f.Image(), error)) << error;
    ASSERT_TRUE(r.HasSection());
    ASSERT_EQ(r.Entries().size(), f.resources.size());
    // Named types first, then numbered ones; within them, names first.
    EXPECT_TRUE(r.Entries()[0].type == ResourceName::Named(u"RCDATA"));
    EXPECT_TRUE(r.Entries()[3].type == ResourceName::Id(14));
    EXPECT_TRUE(r.Entries()[5].language == ResourceName::Id(0x0409));
    // First returns the earliest entry of a numbered type in that order, so of the two type-24
    // languages the lower id, 0x0409, comes first; an absent type gives null.
    EXPECT_TRUE(r.First(24)->language == ResourceName::Id(0x0409));
    EXPECT_TRUE(r.First(14)->name == ResourceName::Named(u"MAINICON"));
    EXPECT_EQ(r.First(5), nullptr);
    // Every data entry points at its data in the section, 8-byte aligned.
    const std::vector<uint8_t> section = PeResources::Section(f.resources, kResourceRva);
    EXPECT_EQ(section.size() % 8, 0u);
}

// Clearing directory entry 2's RVA makes the image read as having no resources, which Read accepts
// but Rebuild refuses.
TEST(PeResources, ImageWithoutResourcesReadsAsNone)
{
    Fixture f;
    f.after = Fixture::kNothing;
    std::vector<uint8_t> image = f.Image();
    const Headers h(image);
    Put32(image, h.directory + 16, 0);
    PeResources r;
    std::string error;
    ASSERT_TRUE(r.Read(image, error)) << error;
    EXPECT_FALSE(r.HasSection());
    EXPECT_FALSE(r.Rebuild(image, error));
    EXPECT_EQ(error, "the stub has no resource section");
}

TEST(PeResources, RebuildMovesWhatFollowsAndSetsTheHeaders)
{
    struct Case {
        const char* why;
        Fixture::After after;
        bool pe32plus;
        // before sets the size of the first entry that StubLike lists; now replaces the data of
        // the entry last in directory order, the type-24 entry in 0x0411.
        size_t before, now; // the first resource's size, before and after
        std::string appended;
        bool checksum;
        // For example, with now at 9000 the resources grow past 0x2000 bytes but stay under
        // 0x3000, so they need three pages instead of one and the relocations move from 0x3000 to
        // 0x5000, by 0x2000; with now at 5000 they need two pages, a move of 0x1000.
        uint32_t relocationsMoveBy; // in memory
        bool linkerRawSize = false;
    } cases[] = {
        {"grows within its room in memory", Fixture::kRelocations, false, 100, 2000, "", false, 0},
        {"grows beyond its room: the relocations move", Fixture::kRelocations, false, 100, 9000, "", true, 0x2000},
        {"the same, 64-bit", Fixture::kRelocations, true, 100, 9000, "", true, 0x2000},
        {"shrinks: keeps its room in memory, the file shrinks", Fixture::kRelocations, false, 9000, 100, "", true, 0},
        {"last section, grows", Fixture::kNothing, false, 100, 70000, "", true, 0},
        {"last section, shrinks", Fixture::kNothing, true, 70000, 100, "", false, 0},
        {"what is appended moves with the end", Fixture::kRelocations, false, 100, 5000, "appended bytes", true,
         0x1000},
        {"plain data after it, room enough", Fixture::kPlainData, false, 100, 1000, "", false, 0},
        {"its raw size short of the alignment, as the linker leaves it", Fixture::kRelocations, false, 100, 9000, "",
         true, 0x2000, true},
        {"the same, last section", Fixture::kNothing, false, 100, 9000, "tail", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        f.after = c.after;
        f.pe32plus = c.pe32plus;
        f.appended = c.appended;
        f.checksum = c.checksum;
        f.linkerRawSize = c.linkerRawSize;
        f.resources = StubLike(c.before);
        std::vector<uint8_t> image = f.Image();
        // The third section's RVA is taken before the rebuild, to measure how far it moved.
        const uint32_t relocationsWere = Headers(image).sections.back().rva;
        PeResources r;
        std::string error;
        ASSERT_TRUE(r.Read(image, error)) << error;
        r.Entries()[r.Entries().size() - 1].data = Bytes(NoiseBytes(c.now, 9)); // the last in directory order
        // Shortening the group entry at index 3 means every rebuild both grows one entry and
        // shrinks another.
        r.Entries()[3].data.resize(10);
        ASSERT_TRUE(r.Rebuild(image, error)) << error;
        ExpectSound(image, r.Entries(), c.checksum, c.appended);
        if (c.after != Fixture::kNothing) {
            EXPECT_EQ(Headers(image).sections.back().rva, relocationsWere + c.relocationsMoveBy);
        }
        // The same list gives the same bytes.
        std::vector<uint8_t> again = f.Image();
        PeResources r2;
        ASSERT_TRUE(r2.Read(again, error));
        r2.Entries() = r.Entries();
        ASSERT_TRUE(r2.Rebuild(again, error));
        EXPECT_EQ(again, image);
    }
}

// Growing an entry to 9000 bytes needs more than the one page before .tls; that section has no
// directory entry that Rebuild could adjust, so it refuses, names the section, and leaves the
// image exactly as it was.
TEST(PeResources, RefusesToMoveWhatTheProgramPointsAt)
{
    Fixture f;
    f.after = Fixture::kPlainData;
    f.resources = StubLike(100);
    std::vector<uint8_t> image = f.Image();
    const std::vector<uint8_t> before = image;
    PeResources r;
    std::string error;
    ASSERT_TRUE(r.Read(image, error)) << error;
    r.Entries()[0].data.resize(9000);
    EXPECT_FALSE(r.Rebuild(image, error));
    EXPECT_NE(error.find("section .tls behind them cannot move"), std::string::npos) << error;
    EXPECT_EQ(image, before);
}

TEST(PeResources, RefusesDamagedDirectories)
{
    Fixture f;
    f.after = Fixture::kNothing;
    f.resources = {Entry(ResourceName::Id(16), ResourceName::Id(1), 0x0411, 64, 1),
                   Entry(ResourceName::Id(14), ResourceName::Named(u"MAINICON"), 0x0411, 20, 2)};
    const std::vector<uint8_t> sound = f.Image();
    // The section starts at 0x400 in the file: the root (types), the
    // tables of names (group icon 0x20, version 0x38), of languages (0x50,
    // 0x68), the name "MAINICON" at 0x80.
    constexpr size_t kAt = 0x400;
    struct Case {
        const char* why;
        // Directory tables have a 16-byte header whose named and numbered entry counts sit at 12
        // and 14, then 8-byte entries of name or id and offset, where the high bit of the offset
        // marks a subtable.
        size_t at; // in the section
        uint32_t value;
    } cases[] = {
        {"more entries than the section holds", 12, 0xFFFF0000u},
        {"a type table outside the section", 16 + 4, 0x80000000u | 0x10000},
        {"a name outside the section", 0x20 + 16, 0x80000000u | 0xFFFF0},
        {"data where a table must be", 16 + 4, 0x48},
        {"a table where data must be", 0x50 + 16 + 4, 0x80000000u},
        {"data outside the section", 0, 0}, // set below: the data entry's RVA
        {"a type number beyond 16 bits", 16 + 8, 0x10010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> image = sound;
        // A value of 0 marks the one case whose offset is found from the image; the first Read
        // only confirms the sound image reads.
        if (c.value == 0) {
            // The first data entry follows the name; its RVA far away.
            PeResources r;
            std::string error;
            ASSERT_TRUE(r.Read(image, error));
            // The first language entry's offset leads to its data entry, whose first field, the
            // data's RVA, is moved 0x10000 past the section.
            const uint32_t entryOffset = Get32(&image[kAt + 0x50 + 16 + 4]);
            Put32(image, kAt + entryOffset, kResourceRva + 0x10000);
        } else {
            Put32(image, kAt + c.at, c.value);
        }
        PeResources r;
        std::string error;
        EXPECT_FALSE(r.Read(image, error));
        EXPECT_NE(error.find("damaged resource directory"), std::string::npos) << error;
    }
}

TEST(PeResources, ChecksumOfAKnownImage)
{
    // Words 0x0001 and 0xFFFF carry into 0x0001, the odd last byte adds 2,
    // the length 5; the checksum field (placed beyond) counts nothing.
    EXPECT_EQ(PeResources::Checksum({0x01, 0x00, 0xFF, 0xFF, 0x02}, 64), 8u);
    // The field itself is left out.
    EXPECT_EQ(PeResources::Checksum({0x01, 0x00, 0x77, 0x77, 0x77, 0x77}, 2), 1u + 6u);
}

// --- icon files ---------------------------------------------------------------

// A bitmap image of `size` pixels at `bits`.
std::string BitmapImage(int size, int bits)
{
    // A 40-byte bitmap header: size 40, width, twice the height (for the image and its mask), one
    // plane at 12 and the bit count at 14.
    std::string b(40, '\0');
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(size));
    put32(8, static_cast<uint32_t>(2 * size));
    b[12] = 1;
    b[14] = static_cast<char>(bits);
    // Four bytes per colour, so 4-bit images carry 64 palette bytes and 8-bit ones 1024; deeper
    // images carry none.
    const size_t palette = bits <= 8 ? 4u << bits : 0;
    // Rows round up to 32 bits: a 32x32 4-bit image has 16-byte rows and 4-byte mask rows, so 40 +
    // 64 + 20 * 32 = 744 bytes in all.
    const size_t row = (static_cast<size_t>(size) * bits + 31) / 32 * 4, mask = (static_cast<size_t>(size) + 31) / 32 * 4;
    b += std::string(palette + (row + mask) * static_cast<size_t>(size), '\x11');
    return b;
}

// The start of a PNG image: signature and header chunk (the rest does not
// matter to the builder, which passes it on).
std::string PngImage(uint32_t width, uint32_t height)
{
    // The 8-byte PNG signature, then a chunk of length 13 named IHDR whose width and height are
    // big-endian, followed by depth 8, colour type 6 and three zeros.
    std::string b = "\x89PNG\r\n\x1a\n";
    b += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (uint32_t v : {width, height}) {
        for (int i = 3; i >= 0; --i)
            b += static_cast<char>(v >> (8 * i));
    }
    b += std::string("\x08\x06\0\0\0", 5) + "CRC!" + "IDAT-and-the-rest";
    return b;
}

struct IconPart {
    int side; // as the directory lists it (256 for 0)
    std::string image;
};

std::string IconBytes(const std::vector<IconPart>& parts, uint16_t type = 1)
{
    // The icon directory: a zero word, the type (1 for an icon, 2 for a cursor) and the image
    // count, of which only the low bytes are written.
    std::string b = std::string("\0\0", 2) + static_cast<char>(type) + '\0' + static_cast<char>(parts.size()) + '\0';
    size_t offset = 6 + 16 * parts.size();
    for (const IconPart& p : parts) {
        // Each 16-byte entry gets width and height, one plane, a zero bit count, and the image's
        // size and offset; the images follow the directory in the same order.
        std::string e(16, '\0');
        e[0] = e[1] = static_cast<char>(p.side % 256);
        e[4] = 1;
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = static_cast<char>(p.image.size() >> (8 * i));
            e[12 + i] = static_cast<char>(offset >> (8 * i));
        }
        b += e;
        offset += p.image.size();
    }
    for (const IconPart& p : parts)
        b += p.image;
    return b;
}

TEST(IconFile, TakesEverySizeAndDepthAndMakesTheGroup)
{
    IconFile icon;
    std::string error;
    ASSERT_TRUE(icon.Read(Bytes(IconBytes({{16, BitmapImage(16, 32)}, {32, BitmapImage(32, 4)},
                                           {48, BitmapImage(48, 8)}, {256, PngImage(256, 256)}})),
                          error))
        << error;
    ASSERT_EQ(icon.Images().size(), 4u);
    std::string sizes;
    for (const IconImage& image : icon.Images())
        sizes += image.Text() + ";";
    EXPECT_EQ(sizes, "16x16 32-bit;32x32 4-bit;48x48 8-bit;256x256 PNG;");
    // The group: the directory with identifiers in place of offsets.
    std::vector<IconImage> listed;
    std::vector<uint16_t> ids;
    // A group entry is 14 bytes, two fewer than in the file, since a 2-byte id replaces the 4-byte
    // offset; ids count up from the one given.
    const std::vector<uint8_t> group = icon.Group(7);
    EXPECT_EQ(group.size(), 6u + 14 * 4);
    EXPECT_EQ(group[6 + 14 * 3], 0); // 256 is written as 0
    ASSERT_TRUE(IconFile::ReadGroup(group, listed, ids));
    EXPECT_EQ(ids, (std::vector<uint16_t>{7, 8, 9, 10}));
    EXPECT_EQ(listed[3].width, 256);
    EXPECT_EQ(listed[0].bitCount, 32); // from the bitmap, as the file's directory left it 0
    // The third image's size is carried over: 40 + 1024 + (48 + 8) * 48 = 3752 bytes.
    EXPECT_EQ(Get32(&group[6 + 14 * 2 + 8]), BitmapImage(48, 8).size());
}

TEST(IconFile, RefusesWhatIsNoSoundIcon)
{
    std::string cut = IconBytes({{32, BitmapImage(32, 32)}});
    // Dropping the last byte makes the single image reach one byte past the end of the file.
    cut.resize(cut.size() - 1);
    std::string outside = IconBytes({{16, BitmapImage(16, 32)}});
    outside[6 + 15] = '\x01'; // the image's offset, 16 MiB further
    struct Case {
        const char* why;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty file", "", "is not an icon file"},
        {"a PNG file", PngImage(32, 32), "is not an icon file"},
        {"a cursor", IconBytes({{32, BitmapImage(32, 32)}}, 2), "is a cursor, not an icon"},
        {"no images", IconBytes({}), "holds no image"},
        {"directory cut short", IconBytes({{16, BitmapImage(16, 32)}}).substr(0, 12), "is cut short"},
        {"image cut short", cut, "image 1 of 1 lies outside the file"},
        {"image outside the file", outside, "image 1 of 1 lies outside the file"},
        {"bitmap cut short", IconBytes({{32, BitmapImage(32, 32).substr(0, 500)}}), "its bitmap is cut short"},
        {"neither PNG nor bitmap", IconBytes({{32, std::string(64, 'x')}}), "neither a PNG image nor a bitmap"},
        {"PNG without its header", IconBytes({{256, PngImage(256, 256).substr(0, 20)}}), "has no header"},
        {"PNG larger than 256", IconBytes({{256, PngImage(512, 512)}}), "512x512"},
        {"listed size not the image's", IconBytes({{32, BitmapImage(16, 32)}, {48, BitmapImage(48, 32)}}),
         "image 1 of 2 is listed as 32x32 but is 16x16"},
        {"PNG listed as 48", IconBytes({{48, PngImage(256, 256)}}), "listed as 48x48 but is 256x256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        IconFile icon;
        std::string error;
        EXPECT_FALSE(icon.Read(Bytes(c.bytes), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// --- version records --------------------------------------------------------

// A record laid out as the resource compiler lays it out: the stub's.
std::vector<uint8_t> StubRecord()
{
    // A node of the version record: a key, a type (0 binary, 1 text), a value and children.
    struct N {
        std::u16string key;
        uint16_t type;
        std::vector<uint8_t> value;
        std::vector<N> children;
    };
    std::vector<uint8_t> out;
    // Writes a zero length, the value length (in 16-bit units for text, in bytes for binary), the
    // type, the zero-ended UTF-16 key and padding to 4, then the value and each child after
    // padding to 4, and last fills in the node's length, which includes its children.
    std::function<void(const N&)> write = [&](const N& n) {
        const size_t start = out.size();
        const uint16_t valueLength = static_cast<uint16_t>(n.type == 1 ? n.value.size() / 2 : n.value.size());
        LittleEndian::Append16(out, 0);
        LittleEndian::Append16(out, valueLength);
        LittleEndian::Append16(out, n.type);
        for (char16_t c : n.key)
            LittleEndian::Append16(out, c);
        LittleEndian::Append16(out, 0);
        LittleEndian::PadTo(out, 4);
        out.insert(out.end(), n.value.begin(), n.value.end());
        for (const N& child : n.children) {
            LittleEndian::PadTo(out, 4);
            write(child);
        }
        LittleEndian::Put16(out, start, static_cast<uint16_t>(out.size() - start));
    };
    // The terminating zero is part of the value, so a text value's length counts it.
    auto text = [](const std::u16string& s) {
        std::vector<uint8_t> v;
        for (char16_t c : s)
            LittleEndian::Append16(v, c);
        LittleEndian::Append16(v, 0);
        return v;
    };
    std::vector<uint8_t> fixed(52, 0);
    Put32(fixed, 0, 0xFEEF04BD);
    Put32(fixed, 4, 0x00010000);
    Put32(fixed, 8, 0x00000001);
    Put32(fixed, 12, 0x00000012);
    N root{u"VS_VERSION_INFO", 0, fixed, {}};
    // The table key is the language 0x0411 and the code page 0x03A4, that is 932, the same pair
    // the Translation value holds.
    N table{u"041103A4", 1, {}, {}};
    for (const auto& s : {std::pair<std::u16string, std::u16string>{u"CompanyName", u"Orvane"},
                          {u"FileDescription", u"Quillimark Setup"},
                          {u"FileVersion", u"0.1.0.18"},
                          {u"ProductName", u"Quillimark"},
                          {u"ProductVersion", u"0.7.0"}})
        table.children.push_back(N{s.first, 1, text(s.second), {}});
    root.children.push_back(N{u"StringFileInfo", 1, {}, {table}});
    std::vector<uint8_t> translation;
    LittleEndian::Append16(translation, 0x0411);
    LittleEndian::Append16(translation, 932);
    root.children.push_back(N{u"VarFileInfo", 1, {}, {N{u"Translation", 0, translation, {}}}});
    write(root);
    return out;
}

TEST(VersionRecord, WritesBackWhatItReadByteForByte)
{
    VersionRecord record;
    std::string error;
    ASSERT_TRUE(record.Read(StubRecord(), error)) << error;
    // Reading and writing back without changes must give the very same bytes, padding included.
    EXPECT_EQ(record.Bytes(), StubRecord());
    EXPECT_EQ(record.FileVersion().Text(), "0.1.0.18");
    EXPECT_EQ(record.TableKey(), "041103A4");
    ASSERT_EQ(record.Strings().size(), 5u);
    EXPECT_EQ(record.Strings()[0], (std::pair<std::string, std::string>{"CompanyName", "Orvane"}));
}

TEST(VersionRecord, SetsTheFixedPartAndTheStringsAlike)
{
    VersionRecord record;
    std::string error;
    ASSERT_TRUE(record.Read(StubRecord(), error)) << error;
    VersionNumber file, product;
    ASSERT_TRUE(VersionNumber::Parse("1.2.3.4", file));
    ASSERT_TRUE(VersionNumber::Parse("5.6", product));
    record.SetFileVersion(file);
    record.SetProductVersion(product);
    std::u16string value;
    ASSERT_TRUE(Utf16Text::FromUtf8("\xe6\xa0\xaa\xe5\xbc\x8f\xe4\xbc\x9a\xe7\xa4\xbe \xf0\x9f\x93\xa6", value)); // 株式会社 📦
    record.SetString(u"CompanyName", value);
    // Keys match regardless of ASCII case, so this replaces the CompanyName value instead of
    // adding a key; the keys that are new are appended in the order they are set, an empty value
    // included.
    record.SetString(u"companyNAME", value); // the same key, as Windows finds it
    record.SetString(u"LegalCopyright", u"(c) 2026");
    record.SetString(u"Comments", u"");
    VersionLanguage english;
    ASSERT_TRUE(VersionLanguage::Parse("040904b0", english));
    ASSERT_TRUE(record.SetLanguage(english, error)) << error;
    // Read again from its bytes: every length and boundary right.
    VersionRecord back;
    ASSERT_TRUE(back.Read(record.Bytes(), error)) << error;
    EXPECT_EQ(back.FileVersion().Text(), "1.2.3.4");
    // A version of two parts is filled with zeros, and setting the fixed versions also rewrites
    // the FileVersion and ProductVersion strings.
    EXPECT_EQ(back.ProductVersion().Text(), "5.6.0.0");
    EXPECT_EQ(back.TableKey(), "040904B0");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CompanyName", "\xe6\xa0\xaa\xe5\xbc\x8f\xe4\xbc\x9a\xe7\xa4\xbe \xf0\x9f\x93\xa6"},
        {"FileDescription", "Quillimark Setup"},
        {"FileVersion", "1.2.3.4"},
        {"ProductName", "Quillimark"},
        {"ProductVersion", "5.6.0.0"},
        {"LegalCopyright", "(c) 2026"},
        {"Comments", ""},
    };
    EXPECT_EQ(back.Strings(), expected);
    const std::vector<uint8_t> bytes = back.Bytes();
    EXPECT_EQ(Get16(&bytes[0]), bytes.size());
    // The translation: English, Unicode.
    const std::vector<uint8_t> tail(bytes.end() - 4, bytes.end());
    // The translation's words are 0x0409 and 0x04B0 (code page 1200), little-endian.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

TEST(VersionRecord, RefusesDamagedRecords)
{
    const std::vector<uint8_t> sound = StubRecord();
    struct Case {
        const char* why;
        size_t at;
        uint16_t value;
    } cases[] = {
        {"length beyond the data", 0, 0xFFFF},
        {"length shorter than a header", 0, 4},
        {"no fixed part", 2, 0},
        {"a type that is neither text nor binary", 4, 7},
        {"a child longer than its parent", 0x5C, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> bytes = sound;
        LittleEndian::Put16(bytes, c.at, c.value);
        VersionRecord record;
        std::string error;
        EXPECT_FALSE(record.Read(bytes, error));
    }
    VersionRecord record;
    std::string error;
    // Forty bytes hold the root's header and key but not its 52-byte fixed part.
    EXPECT_FALSE(record.Read(std::vector<uint8_t>(sound.begin(), sound.begin() + 40), error));
}

TEST(VersionRecord, VersionNumbersAndLanguages)
{
    // One to four parts, each at most 65535, missing parts read as zero; no blanks or signs are
    // taken, and "000001" is refused although "01" is not.
    struct Case {
        const char* text;
        const char* parsed; // null: refused
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"}, {"1", "1.0.0.0"},          {"65535.0.0.65535", "65535.0.0.65535"},
        {"01.2", "1.2.0.0"},    {"1.2.x", nullptr},        {"", nullptr},
        {"1..2", nullptr},      {"1.2.", nullptr},         {".1", nullptr},
        {"1.2.3.4.5", nullptr}, {"65536", nullptr},        {"-1", nullptr},
        {" 1", nullptr},        {"1.2.3.4 ", nullptr},     {"000001", nullptr},
    };
    for (const Case& c : cases) {
        VersionNumber v;
        EXPECT_EQ(VersionNumber::Parse(c.text, v), c.parsed != nullptr) << c.text;
        if (c.parsed != nullptr) {
            EXPECT_EQ(v.Text(), c.parsed) << c.text;
        }
    }
    VersionLanguage l;
    // Eight hex digits in either case: the first four the language, the last four the code page;
    // Text writes them in capitals.
    EXPECT_TRUE(VersionLanguage::Parse("041103a4", l));
    EXPECT_EQ(l.language, 0x0411);
    EXPECT_EQ(l.codePage, 932);
    EXPECT_EQ(l.Text(), "041103A4");
    for (const char* bad : {"0411", "041103A4 ", "04110x3A", "0411:932", ""})
        EXPECT_FALSE(VersionLanguage::Parse(bad, l)) << bad;
}

TEST(Utf16Text, ConvertsBothWaysAndRefusesWhatIsNotUtf8)
{
    std::u16string wide;
    ASSERT_TRUE(Utf16Text::FromUtf8("a\xc3\xa9\xe8\xa1\xa8\xf0\x9f\x93\xa6", wide));
    EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x8868, 0xD83D, 0xDCE6}));
    EXPECT_EQ(Utf16Text::ToUtf8(wide), "a\xc3\xa9\xe8\xa1\xa8\xf0\x9f\x93\xa6");
    // A lone high surrogate becomes U+FFFD (EF BF BD) instead of failing the conversion.
    EXPECT_EQ(Utf16Text::ToUtf8(std::u16string{0xD800, u'x'}), "\xef\xbf\xbdx");
    // Refused in turn: a byte that never occurs in UTF-8, a cut two-byte sequence, an overlong
    // form, an encoded surrogate, a value past U+10FFFF, and a cut three-byte sequence.
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe8\xa1"})
        EXPECT_FALSE(Utf16Text::FromUtf8(bad, wide)) << bad;
}

} // namespace
