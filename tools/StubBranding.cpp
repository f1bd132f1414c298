/*
 * Changes a launcher stub's icon and version record as the command line asks, and describes them
 * as text. BrandSettings collects and checks the options. Apply first reads the icon file, then
 * the stub's resources, replaces every icon resource with the .ico images, and edits the first
 * version record. It then rebuilds the resource section into a copy, which replaces the image only
 * when every step has succeeded. Describe and DescribeInstaller read the same resources back.
 */
#include "tools/StubBranding.h"

#include "tools/IconFile.h"
#include "tools/PeResources.h"
#include "tools/Utf16Text.h"
#include "tools/host/HostFile.h"

namespace {

// Keys as Windows looks them up: ASCII letters in any case.
bool SameKey(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only a to z are folded, by subtracting 32; every other byte, non-ASCII included, must
        // match exactly.
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

bool SetVersion(const char* option, const std::string& text, VersionNumber& version, bool& set, std::string& error)
{
    if (VersionNumber::Parse(text, version)) {
        set = true;
        return true;
    }
    error = std::string(option) + " takes one to four numbers of 0 to 65535 split by dots (1.2.3.4), not \"" + text +
            "\"";
    return false;
}

// The stub's icon resources replaced by the images of an .ico file, under
// the name and language of its first group.
bool ReadIcon(const std::string& path, IconFile& icon, std::string& error)
{
    std::vector<uint8_t> bytes;
    std::string why;
    // The reason is kept in why, so the caller's error gets exactly one prefix.
    if (!HostFile::ReadAll(path, bytes, why)) {
        error = "--icon: " + why;
        return false;
    }
    if (!icon.Read(bytes, why)) {
        error = "the icon " + path + " " + why;
        return false;
    }
    return true;
}

void ReplaceIcon(const IconFile& icon, PeResources& resources)
{
    // Without an existing group icon, the new group is named 1 and has language 0.
    ResourceName name = ResourceName::Id(1), language = ResourceName::Id(0);
    if (const ResourceEntry* group = resources.First(PeResources::kGroupIcon)) {
        name = group->name;
        language = group->language;
    }
    std::vector<ResourceEntry>& entries = resources.Entries();
    std::vector<ResourceEntry> kept;
    // Every icon and group icon is dropped, including images that belonged to other groups, and
    // the new ones are appended after the kept entries.
    for (ResourceEntry& e : entries) {
        if (!(e.type == ResourceName::Id(PeResources::kIcon)) && !(e.type == ResourceName::Id(PeResources::kGroupIcon)))
            kept.push_back(std::move(e));
    }
    entries.swap(kept);
    // Images are numbered from 1 in the icon file's order, and the group data is built with that
    // same starting number.
    uint16_t id = 1;
    for (const IconImage& image : icon.Images()) {
        ResourceEntry e;
        e.type = ResourceName::Id(PeResources::kIcon);
        e.name = ResourceName::Id(id++);
        e.language = language;
        e.data = image.bytes;
        entries.push_back(std::move(e));
    }
    ResourceEntry group;
    group.type = ResourceName::Id(PeResources::kGroupIcon);
    group.name = name;
    group.language = language;
    group.data = icon.Group(1);
    entries.push_back(std::move(group));
}

bool ChangeVersion(const BrandSettings& settings, PeResources& resources, std::string& error)
{
    ResourceEntry* entry = nullptr;
    const ResourceEntry* first = resources.First(PeResources::kVersion);
    // First returns a const pointer into this same list, so the loop finds the matching editable
    // entry by its address.
    for (ResourceEntry& e : resources.Entries()) {
        if (&e == first)
            entry = &e;
    }
    if (entry == nullptr) {
        error = "no version record to change";
        return false;
    }
    VersionRecord record;
    if (!record.Read(entry->data, error))
        return false;
    if (settings.fileVersionSet)
        record.SetFileVersion(settings.fileVersion);
    if (settings.productVersionSet)
        record.SetProductVersion(settings.productVersion);
    for (const auto& s : settings.strings) {
        std::u16string key, value;
        Utf16Text::FromUtf8(s.first, key); // checked as the option was read
        Utf16Text::FromUtf8(s.second, value);
        record.SetString(key, value);
    }
    // Last: a table that the strings made is renamed too.
    if (settings.languageSet && !record.SetLanguage(settings.language, error))
        return false;
    std::vector<uint8_t> bytes = record.Bytes();
    // An empty result is how Bytes reports that the record no longer fits the 64 KiB limit.
    if (bytes.empty()) {
        error = "the version strings are too long: a version record holds at most 64 KiB";
        return false;
    }
    // The new data goes in only after every step has succeeded, so a failure leaves the entry as
    // it was read.
    entry->data.swap(bytes);
    return true;
}

} // namespace

bool BrandSettings::Wanted() const
{
    return !icon.empty() || VersionWanted();
}

bool BrandSettings::VersionWanted() const
{
    return fileVersionSet || productVersionSet || !strings.empty() || languageSet;
}

bool BrandSettings::SetFileVersion(const std::string& text, std::string& error)
{
    return SetVersion("--file-version", text, fileVersion, fileVersionSet, error);
}

bool BrandSettings::SetProductVersion(const std::string& text, std::string& error)
{
    return SetVersion("--product-version", text, productVersion, productVersionSet, error);
}

bool BrandSettings::AddString(const std::string& keyAndValue, std::string& error)
{
    // Without an '=', the key is the whole text, which the check below refuses.
    const size_t eq = keyAndValue.find('=');
    const std::string key = keyAndValue.substr(0, eq);
    const std::string shown = "--version-string \"" + keyAndValue + "\"";
    std::u16string wide;
    if (eq == std::string::npos || key.empty()) {
        error = shown + ": give it as KEY=VALUE, with a key (CompanyName=Example)";
        return false;
    }
    // Kept in agreement with the fixed part: set by their own options.
    for (const char* versionKey : {"FileVersion", "ProductVersion"}) {
        // Matching is case-insensitive, so fileversion=1 is refused as well.
        if (SameKey(key, versionKey)) {
            error = shown + ": the " + versionKey + " string is set with " +
                    (versionKey[0] == 'F' ? "--file-version" : "--product-version") +
                    ", with the fixed part it must agree with";
            return false;
        }
    }
    // Converting the whole KEY=VALUE checks both halves at once, which is why ChangeVersion can
    // ignore the results of its own conversions.
    if (!Utf16Text::FromUtf8(keyAndValue, wide)) {
        error = shown + ": not valid UTF-8";
        return false;
    }
    // Repeats are found without regard to case, in the same way Windows looks keys up.
    for (const auto& s : strings) {
        if (SameKey(s.first, key)) {
            error = "--version-string " + key + " given twice";
            return false;
        }
    }
    strings.emplace_back(key, keyAndValue.substr(eq + 1));
    return true;
}

bool BrandSettings::SetLanguage(const std::string& text, std::string& error)
{
    if (VersionLanguage::Parse(text, language)) {
        languageSet = true;
        return true;
    }
    error = "--version-language takes the language and code page as 8 hexadecimal digits (040904B0 for English "
            "in Unicode), not \"" + text + "\"";
    return false;
}

bool StubBranding::Apply(const BrandSettings& settings, const std::string& stubPath, std::vector<uint8_t>& image,
                         std::string& error)
{
    // When nothing is asked for, the image is returned unchanged and is not even read.
    if (!settings.Wanted())
        return true;
    // The icon first: its faults are its own, whatever the stub.
    IconFile icon;
    if (!settings.icon.empty() && !ReadIcon(settings.icon, icon, error))
        return false;
    const std::string stub = "stub " + stubPath + ": ";
    PeResources resources;
    std::string why;
    if (!resources.Read(image, why)) {
        error = stub + why;
        return false;
    }
    // A stub without a resource section is refused; no new section is created for it.
    if (!resources.HasSection()) {
        error = stub + "no resources to change (no icon, no version record)";
        return false;
    }
    if (!settings.icon.empty())
        ReplaceIcon(icon, resources);
    if (settings.VersionWanted() && !ChangeVersion(settings, resources, why)) {
        error = stub + why;
        return false;
    }
    // Rebuild works on a copy, and the image changes only through the swap below.
    std::vector<uint8_t> rebuilt = image;
    if (!resources.Rebuild(rebuilt, why)) {
        error = stub + "cannot take new resources: " + why;
        return false;
    }
    image.swap(rebuilt);
    return true;
}

std::string StubBranding::Describe(const std::vector<uint8_t>& image)
{
    PeResources resources;
    std::string why;
    if (!resources.Read(image, why))
        return "resources: " + why + "\n";
    // A stub without resources is described as empty text, not as an error.
    if (!resources.HasSection())
        return std::string();
    std::string text;
    std::vector<IconImage> images;
    std::vector<uint16_t> ids;
    const ResourceEntry* group = resources.First(PeResources::kGroupIcon);
    if (group == nullptr) {
        text += "icon: none\n";
    } else if (!IconFile::ReadGroup(group->data, images, ids)) {
        text += "icon: damaged group\n";
    } else {
        text += "icon:";
        // Each image's PNG flag comes from the icon resource whose id the group lists at the same
        // index; if no resource has that id, the flag stays as ReadGroup set it.
        for (size_t i = 0; i < images.size(); ++i) {
            // Whether an image is PNG shows in its own data only.
            for (const ResourceEntry& e : resources.Entries()) {
                if (e.type == ResourceName::Id(PeResources::kIcon) && e.name == ResourceName::Id(ids[i]))
                    images[i].png = IconFile::IsPng(e.data.data(), e.data.size());
            }
            text += (i == 0 ? " " : ", ") + images[i].Text();
        }
        text += "\n";
    }
    const ResourceEntry* version = resources.First(PeResources::kVersion);
    VersionRecord record;
    if (version == nullptr)
        return text + "version record: none\n";
    // A damaged version record is reported after the icon line, and its reason ends the text.
    if (!record.Read(version->data, why))
        return text + "version record: " + why + "\n";
    text += "file version: " + record.FileVersion().Text() + "\nproduct version: " + record.ProductVersion().Text() +
            "\nversion strings (" + record.TableKey() + "):\n";
    for (const auto& s : record.Strings())
        text += "  " + s.first + ": " + s.second + "\n";
    return text;
}

std::string StubBranding::DescribeInstaller(const std::string& path, uint64_t stubBytes)
{
    HostFile file;
    // Only the first stubBytes bytes are read. A file that is shorter or cannot be opened gives
    // empty text, the same as a stub without resources.
    std::vector<uint8_t> stub(static_cast<size_t>(stubBytes));
    if (!file.Open(path, "rb") || file.Read(stub.data(), stub.size()) != stub.size())
        return std::string();
    return Describe(stub);
}
