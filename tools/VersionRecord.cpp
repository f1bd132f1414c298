/*
 * Parses a VS_VERSIONINFO tree into Node values with ReadNode and writes it back with WriteNode,
 * which fills in each node's length once its children are written. The setters edit the root's
 * fixed value and the StringFileInfo and VarFileInfo subtrees. Each lookup goes through Child,
 * which matches keys without regard to ASCII case. Read must succeed before any setter or getter
 * is called, because Fixed and SetFixed index into the 52-byte fixed value that only Read checks.
 */
#include "tools/VersionRecord.h"

#include <cstdio>

#include "tools/LittleEndian.h"
#include "tools/Utf16Text.h"

using LittleEndian::Get16;
using LittleEndian::Get32;

namespace {

constexpr size_t kHeader = 6;             // wLength, wValueLength, wType
constexpr size_t kFixedSize = 52;         // VS_FIXEDFILEINFO
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFileVersionAt = 8;      // dwFileVersionMS, LS
constexpr size_t kProductVersionAt = 16;  // dwProductVersionMS, LS
// The tree has four levels: the record, its two blocks, a block's tables
// or its translation, a table's strings.
constexpr int kMaxDepth = 4;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
size_t Align4(size_t n)
{
    return (n + 3) & ~size_t{3};
}

// Builds the form that Node::value holds for text, UTF-16LE plus a zero unit; u"ab" gives 6 bytes.
std::vector<uint8_t> TextValue(const std::u16string& text)
{
    std::vector<uint8_t> value;
    for (char16_t c : text)
        LittleEndian::Append16(value, c);
    LittleEndian::Append16(value, 0);
    return value;
}

// Stops at the first zero unit or at the end; an odd last byte is dropped.
std::u16string ValueText(const std::vector<uint8_t>& value)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        const char16_t c = Get16(&value[i]);
        if (c == 0)
            break;
        text += c;
    }
    return text;
}

} // namespace

// The loop runs one position past the end, so the last part is stored by the same branch as the
// others; "1.2" leaves parts 1, 2, 0, 0.
bool VersionNumber::Parse(const std::string& text, VersionNumber& version)
{
    version = VersionNumber();
    size_t part = 0, digits = 0;
    uint32_t value = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || part == 4)
                return false; // an empty part, or a fifth one
            version.parts[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        // The value is checked after each digit, so "65536" fails. Six digits fail even when they
        // are leading zeros.
        if (++digits > 5 || value > 0xFFFF)
            return false;
    }
    return true;
}

std::string VersionNumber::Text() const
{
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

// Hex letters in either case are accepted: "040904b0" gives language 0x0409 and code page 0x04B0.
bool VersionLanguage::Parse(const std::string& text, VersionLanguage& result)
{
    if (text.size() != 8)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                                                  : -1;
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    result.language = static_cast<uint16_t>(value >> 16);
    result.codePage = static_cast<uint16_t>(value);
    return true;
}

std::string VersionLanguage::Text() const
{
    char text[9];
    // The buffer holds eight upper-case hex digits and the terminator.
    std::snprintf(text, sizeof text, "%04X%04X", language, codePage);
    return text;
}

// Reads the node at `at`, bounded by `limit` (its parent's end). `depth` refuses nesting below
// four levels. On success *end is where the node's own length ends, and the caller aligns from
// there.
bool VersionRecord::ReadNode(const std::vector<uint8_t>& data, size_t at, size_t limit, int depth, Node& node,
                             size_t* end)
{
    if (depth > kMaxDepth || at + kHeader > limit)
        return false;
    const size_t length = Get16(&data[at]);
    const size_t valueLength = Get16(&data[at + 2]);
    node.type = Get16(&data[at + 4]);
    // Only types 0 (binary) and 1 (text) are known.
    if (length < kHeader || at + length > limit || node.type > 1)
        return false;
    const size_t nodeEnd = at + length;
    size_t p = at + kHeader;
    for (;; p += 2) {
        if (p + 2 > nodeEnd)
            return false; // the key has no terminator
        const char16_t c = Get16(&data[p]);
        if (c == 0)
            break;
        node.key += c;
    }
    // Skips the key's terminator, then the padding to a 4-byte boundary.
    p = Align4(p + 2);
    // Text counts its characters (the terminator among them), binary data
    // its bytes. Some compilers count text in bytes: the node's end bounds
    // it either way.
    size_t valueBytes = node.type == 1 ? 2 * valueLength : valueLength;
    // The padding can run past a short node's end; room is then zero rather than an underflowed
    // size.
    const size_t room = p < nodeEnd ? nodeEnd - p : 0;
    if (valueBytes > room) {
        // A binary value that overruns is refused, while a text value is cut to what fits.
        if (node.type != 1)
            return false;
        valueBytes = room;
    }
    if (valueBytes > 0)
        node.value.assign(data.begin() + static_cast<ptrdiff_t>(p), data.begin() + static_cast<ptrdiff_t>(p + valueBytes));
    p = Align4(p + valueBytes);
    // Children fill the rest of the node, and each child is bounded by this node's end, so it
    // cannot claim bytes past its parent.
    while (p < nodeEnd) {
        Node child;
        size_t childEnd = 0;
        if (!ReadNode(data, p, nodeEnd, depth + 1, child, &childEnd))
            return false;
        node.children.push_back(std::move(child));
        p = Align4(childEnd);
    }
    *end = nodeEnd;
    return true;
}

bool VersionRecord::Read(const std::vector<uint8_t>& data, std::string& error)
{
    root_ = Node();
    size_t end = 0;
    // The root's own length decides where the record ends; any bytes after it in `data` are never
    // looked at.
    if (!ReadNode(data, 0, data.size(), 1, root_, &end)) {
        error = "the version record is damaged";
        return false;
    }
    // This check keeps offsets 8 to 23 inside root_.value for Fixed and SetFixed.
    if (root_.key != u"VS_VERSION_INFO" || root_.value.size() != kFixedSize ||
        Get32(root_.value.data()) != kFixedSignature) {
        error = "the version record has no fixed part";
        return false;
    }
    return true;
}

bool VersionRecord::WriteNode(const Node& node, std::vector<uint8_t>& out)
{
    const size_t start = out.size();
    // A placeholder; Put16 below writes the real length over it.
    LittleEndian::Append16(out, 0); // the length, once known
    // For text, half the byte size, which counts the characters including the terminator that
    // TextValue adds.
    LittleEndian::Append16(out, static_cast<uint16_t>(node.type == 1 ? node.value.size() / 2 : node.value.size()));
    LittleEndian::Append16(out, node.type);
    for (char16_t c : node.key)
        LittleEndian::Append16(out, c);
    LittleEndian::Append16(out, 0);
    LittleEndian::PadTo(out, 4);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        LittleEndian::PadTo(out, 4);
        // A child that outgrew 16 bits fails its parent too, so the failure reaches Bytes.
        if (!WriteNode(child, out))
            return false;
    }
    // Every length is 16 bits.
    if (out.size() - start > 0xFFFF)
        return false;
    // The length covers the padding before each child but no padding after the last one.
    LittleEndian::Put16(out, start, static_cast<uint16_t>(out.size() - start));
    return true;
}

std::vector<uint8_t> VersionRecord::Bytes() const
{
    std::vector<uint8_t> out;
    // An oversized record gives an empty result, never a truncated one.
    if (!WriteNode(root_, out))
        out.clear();
    return out;
}

// Keys as Windows looks them up: ASCII letters in any case.
bool VersionRecord::SameKey(const std::u16string& a, const char16_t* b)
{
    // Only a to z are folded. `b` ends at its zero, and both strings must end together:
    // "fileversion" matches "FileVersion", "FileVersionX" does not.
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
        const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == 0;
}

VersionRecord::Node* VersionRecord::Child(Node& parent, const char16_t* key)
{
    // The first match wins when several keys differ only in case.
    for (Node& child : parent.children) {
        if (SameKey(child.key, key))
            return &child;
    }
    return nullptr;
}

const VersionRecord::Node* VersionRecord::Child(const Node& parent, const char16_t* key) const
{
    for (const Node& child : parent.children) {
        if (SameKey(child.key, key))
            return &child;
    }
    return nullptr;
}

void VersionRecord::SetFixed(size_t at, const VersionNumber& version)
{
    LittleEndian::Put32(root_.value, at, version.High());
    LittleEndian::Put32(root_.value, at + 4, version.Low());
}

VersionNumber VersionRecord::Fixed(size_t at) const
{
    VersionNumber version;
    const uint32_t high = Get32(&root_.value[at]), low = Get32(&root_.value[at + 4]);
    version.parts[0] = static_cast<uint16_t>(high >> 16);
    version.parts[1] = static_cast<uint16_t>(high);
    version.parts[2] = static_cast<uint16_t>(low >> 16);
    version.parts[3] = static_cast<uint16_t>(low);
    return version;
}

void VersionRecord::SetFileVersion(const VersionNumber& version)
{
    SetFixed(kFileVersionAt, version);
    std::u16string text;
    // Text is plain ASCII, so this conversion cannot fail, and the string repeats the number that
    // was just set.
    Utf16Text::FromUtf8(version.Text(), text);
    SetString(u"FileVersion", text);
}

void VersionRecord::SetProductVersion(const VersionNumber& version)
{
    SetFixed(kProductVersionAt, version);
    std::u16string text;
    Utf16Text::FromUtf8(version.Text(), text);
    SetString(u"ProductVersion", text);
}

void VersionRecord::SetString(const std::u16string& key, const std::u16string& value)
{
    // A new StringFileInfo goes first among the root's children, holding one empty table keyed
    // "041103A4", the default VersionLanguage.
    Node* block = Child(root_, u"StringFileInfo");
    if (block == nullptr) {
        // A record without strings gets a table, in Japanese until a
        // language is set.
        Node added;
        added.key = u"StringFileInfo";
        added.type = 1;
        Node table;
        table.type = 1;
        Utf16Text::FromUtf8(VersionLanguage().Text(), table.key);
        added.children.push_back(table);
        root_.children.insert(root_.children.begin(), added);
        // The insert can move the root's children, so the pointer is taken again after it.
        block = &root_.children.front();
    }
    // An existing StringFileInfo with no tables receives nothing.
    for (Node& table : block->children) {
        Node* string = Child(table, key.c_str());
        if (string == nullptr) {
            table.children.emplace_back();
            string = &table.children.back();
            string->key = key;
            string->type = 1;
        }
        string->value = TextValue(value);
    }
}

bool VersionRecord::SetLanguage(const VersionLanguage& language, std::string& error)
{
    Node* block = Child(root_, u"StringFileInfo");
    // Refused before anything changes, so a failed call leaves the record as it was.
    if (block != nullptr && block->children.size() > 1) {
        error = "its version record holds " + std::to_string(block->children.size()) +
                " string tables; a language can be set for one only";
        return false;
    }
    if (block != nullptr && block->children.size() == 1) {
        block->children.front().key.clear();
        Utf16Text::FromUtf8(language.Text(), block->children.front().key);
    }
    Node* info = Child(root_, u"VarFileInfo");
    if (info == nullptr) {
        root_.children.emplace_back();
        info = &root_.children.back();
        info->key = u"VarFileInfo";
        info->type = 1;
    }
    Node* translation = Child(*info, u"Translation");
    if (translation == nullptr) {
        info->children.emplace_back();
        translation = &info->children.back();
        translation->key = u"Translation";
    }
    // The Translation value becomes binary, a single pair of 16-bit words, replacing any list it
    // held.
    translation->type = 0;
    translation->value.clear();
    LittleEndian::Append16(translation->value, language.language);
    LittleEndian::Append16(translation->value, language.codePage);
    return true;
}

VersionNumber VersionRecord::FileVersion() const
{
    return Fixed(kFileVersionAt);
}

VersionNumber VersionRecord::ProductVersion() const
{
    return Fixed(kProductVersionAt);
}

std::string VersionRecord::TableKey() const
{
    const Node* block = Child(root_, u"StringFileInfo");
    // Shown in UTF-8, for example "040904B0"; empty when there is no string block or it holds no
    // table.
    return block == nullptr || block->children.empty() ? std::string() : Utf16Text::ToUtf8(block->children.front().key);
}

std::vector<std::pair<std::string, std::string>> VersionRecord::Strings() const
{
    std::vector<std::pair<std::string, std::string>> strings;
    const Node* block = Child(root_, u"StringFileInfo");
    if (block == nullptr || block->children.empty())
        return strings;
    for (const Node& string : block->children.front().children)
        strings.emplace_back(Utf16Text::ToUtf8(string.key), Utf16Text::ToUtf8(ValueText(string.value)));
    return strings;
}
