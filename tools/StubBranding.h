// StubBranding: gives the stub inside one installer that installer's own
// icon and version record (--icon, --file-version, --product-version,
// --version-string, --version-language), before the settings are filled in
// and the payload appended, so that the stub's length, the payload's
// offset and any signature cover the new resources. The stub file itself
// is never changed: its icon and record stay the defaults.
//
// The icon group that the launcher loads (the stub's first, "MAINICON")
// keeps its name and language and gets every image of the .ico file; the
// stub's other icon images go. The version record keeps every field that
// no option names. The resource section is rebuilt by PeResources.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/VersionRecord.h"

struct BrandSettings {
    std::string icon; // an .ico file, or empty
    bool fileVersionSet = false;
    VersionNumber fileVersion;
    bool productVersionSet = false;
    VersionNumber productVersion;
    std::vector<std::pair<std::string, std::string>> strings; // UTF-8 key and value, in the order given
    bool languageSet = false;
    VersionLanguage language;

    bool Wanted() const;
    bool VersionWanted() const;

    // The options' values, checked; false with a message that names the
    // option and the value.
    bool SetFileVersion(const std::string& text, std::string& error);
    bool SetProductVersion(const std::string& text, std::string& error);
    bool AddString(const std::string& keyAndValue, std::string& error); // "Key=Value"
    bool SetLanguage(const std::string& text, std::string& error);
};

class StubBranding {
public:
    // Brands `image` (the unsigned stub `stubPath`, read whole) as
    // `settings` say; false, with the fault, which names the icon file or
    // the stub where it lies, and `image` unchanged.
    static bool Apply(const BrandSettings& settings, const std::string& stubPath, std::vector<uint8_t>& image,
                      std::string& error);

    // What an installer shows of itself, for --list and --verify: a line
    // with its icon's sizes, then its version record's versions, language
    // and strings. Empty when the image has no resources; one line with
    // the fault when they cannot be read.
    static std::string Describe(const std::vector<uint8_t>& image);
    // The same for the stub at the start of an installer file, its first
    // `stubBytes` bytes; empty when they cannot be read.
    static std::string DescribeInstaller(const std::string& path, uint64_t stubBytes);
};
