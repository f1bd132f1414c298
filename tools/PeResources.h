// PeResources: the resources of a PE image (PE32 or PE32+, not signed),
// read from its resource section into a flat list, and written back as a
// new resource section in the same place.
//
// Read walks the three levels of the resource directory (type, name,
// language), every offset checked against the section, and copies each
// resource's data. Rebuild lays the list out again as Windows looks it up:
// the directory tables first (each level's named entries before its
// numbered ones, both in ascending order), then the names, then the data
// entries, then the data, each piece on an 8-byte boundary; nothing in it
// depends on anything but the list, so the same list gives the same bytes.
// The new section takes the old one's place in the file and in memory.
// When it is longer or shorter, what follows it in the file (later
// sections, the symbol table, anything appended) moves by the difference
// in whole file-alignment units; later sections move in memory only when
// the section outgrows its room there, and only when they hold nothing but
// base relocations (which nothing in the program points at); otherwise
// Rebuild refuses. The headers are set to match: the section's sizes,
// the data directory, later sections' places, the size of the image and of
// its initialised data, and the checksum when the image carries one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A resource's type, name or language: a number or a name.
struct ResourceName {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;

    static ResourceName Id(uint16_t id);
    static ResourceName Named(const std::u16string& name);
    // The directory's order: names first (by their UTF-16 code units),
    // then numbers.
    bool operator<(const ResourceName& other) const;
    bool operator==(const ResourceName& other) const;
};

struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    ResourceName language;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

class PeResources {
public:
    // Resource types that the builder handles.
    static constexpr uint16_t kIcon = 3;       // RT_ICON
    static constexpr uint16_t kGroupIcon = 14; // RT_GROUP_ICON
    static constexpr uint16_t kVersion = 16;   // RT_VERSION

    // false, with the fault, when the image's headers or its resource
    // directory are damaged. An image without resources reads as an empty
    // list, and HasSection() says so.
    bool Read(const std::vector<uint8_t>& image, std::string& error);
    bool HasSection() const { return hasSection_; }

    std::vector<ResourceEntry>& Entries() { return entries_; }
    const std::vector<ResourceEntry>& Entries() const { return entries_; }
    // The first resource of a type (in directory order), or null.
    const ResourceEntry* First(uint16_t type) const;

    // `image` (the one read) with its resource section made from
    // Entries(); false, with the reason, when the image's layout does not
    // allow it (see above); `image` is then unchanged.
    bool Rebuild(std::vector<uint8_t>& image, std::string& error) const;

    // The section's bytes for `entries` when it starts at `rva`.
    static std::vector<uint8_t> Section(std::vector<ResourceEntry> entries, uint32_t rva);
    // The PE checksum of an image whose CheckSum field lies at checksumPos.
    static uint32_t Checksum(const std::vector<uint8_t>& image, size_t checksumPos);

private:
    // The directory table at `table` (from the section's start) of a
    // level (0 types, 1 names, 2 languages) and all below it; `path` holds
    // the keys above it. ReadEntries says only whether all was sound.
    bool ReadTable(const std::vector<uint8_t>& image, size_t table, int level, ResourceEntry& path,
                   std::string& error);
    bool ReadEntries(const std::vector<uint8_t>& image, size_t table, int level, ResourceEntry& path);

    std::vector<ResourceEntry> entries_;
    bool hasSection_ = false;
    // While reading: the section's place in the file and in memory.
    size_t sectionFile_ = 0;
    size_t sectionRaw_ = 0;
    uint32_t sectionRva_ = 0;
    size_t tablesRead_ = 0;
    uint64_t dataRead_ = 0;
};
