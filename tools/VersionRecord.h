// VersionRecord: a program's version record (the RT_VERSION resource, a
// VS_VERSIONINFO tree) read, changed and written again. Read takes the
// tree node by node, every length checked against its parent; Bytes writes
// it back in the layout Windows reads: each node its lengths, its UTF-16
// key, padding to 4 bytes, its value, and its children, each on a 4-byte
// boundary. Nodes that no setter touches are written as they were read.
//
// The fixed part and the strings are kept in agreement: SetFileVersion and
// SetProductVersion write both the numbers and the "FileVersion" and
// "ProductVersion" strings. Strings go into every string table.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Four 16-bit parts, "1.2.3.4".
struct VersionNumber {
    uint16_t parts[4] = {0, 0, 0, 0};

    // One to four decimal numbers of 0 to 65535 split by dots ("1.2"
    // stands for 1.2.0.0); false for anything else ("1.2.x", "1..2", "").
    static bool Parse(const std::string& text, VersionNumber& version);
    std::string Text() const; // all four parts
    uint32_t High() const { return static_cast<uint32_t>(parts[0]) << 16 | parts[1]; }
    uint32_t Low() const { return static_cast<uint32_t>(parts[2]) << 16 | parts[3]; }
};

// A string table's language and code page, as its key spells them.
struct VersionLanguage {
    uint16_t language = 0x0411; // Japanese
    uint16_t codePage = 932;    // Shift-JIS

    // Eight hexadecimal digits, language then code page ("040904B0").
    static bool Parse(const std::string& text, VersionLanguage& result);
    std::string Text() const; // "041103A4"
};

class VersionRecord {
public:
    // false, with the fault, when `data` is no sound version record.
    bool Read(const std::vector<uint8_t>& data, std::string& error);
    // The record as Windows reads it; empty when it outgrew the 64 KiB
    // that its lengths can count.
    std::vector<uint8_t> Bytes() const;

    void SetFileVersion(const VersionNumber& version);
    void SetProductVersion(const VersionNumber& version);
    // key and value in UTF-16; replaces the string where it is (its key
    // in any case of ASCII letters, as Windows finds it), or adds it at the
    // end of each table.
    void SetString(const std::u16string& key, const std::u16string& value);
    // Renames the string table and sets the translation to this language
    // alone; false when the record holds more than one table.
    bool SetLanguage(const VersionLanguage& language, std::string& error);

    // What the record says, for --list: the fixed part's versions, and
    // the first table's language and strings (UTF-8).
    VersionNumber FileVersion() const;
    VersionNumber ProductVersion() const;
    std::string TableKey() const; // the first string table's key, or empty
    std::vector<std::pair<std::string, std::string>> Strings() const;

private:
    struct Node {
        std::u16string key;
        uint16_t type = 0;          // 1: the value is text
        std::vector<uint8_t> value; // text: UTF-16LE with its terminator
        std::vector<Node> children;
    };
    static bool ReadNode(const std::vector<uint8_t>& data, size_t at, size_t limit, int depth, Node& node,
                         size_t* end);
    static bool WriteNode(const Node& node, std::vector<uint8_t>& out);
    static bool SameKey(const std::u16string& a, const char16_t* b);
    Node* Child(Node& parent, const char16_t* key);
    const Node* Child(const Node& parent, const char16_t* key) const;
    void SetFixed(size_t at, const VersionNumber& version);
    VersionNumber Fixed(size_t at) const;

    Node root_;
};
