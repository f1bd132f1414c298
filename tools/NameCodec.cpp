// NameCodec's part that is the same on every host.
#include "tools/host/NameCodec.h"

#include <cstdio>

#include "support/EscapedUnit.h"

// Encodes one code point as UTF-8: below 0x80 a single byte, otherwise a lead byte followed by
// `more` continuation bytes, 1 up to U+07FF, 2 up to U+FFFF and 3 beyond.
void NameCodec::AppendUtf8(uint32_t c, std::string& utf8)
{
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
        return;
    }
    const int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    // The mask gives 0xC0, 0xE0 or 0xF0 for `more` = 1, 2 or 3. For example, c = 0xE9 has more =
    // 1, so the lead byte is 0xC0 | 3 = 0xC3 and the loop adds 0x80 | 0x29 = 0xA9.
    utf8 += static_cast<char>(((0xFF00u >> (more + 1)) & 0xFFu) | (c >> (6 * more))); // C0, E0, F0 and the top bits
    for (int shift = 6 * (more - 1); shift >= 0; shift -= 6)
        utf8 += static_cast<char>(0x80u | ((c >> shift) & 0x3Fu));
}

namespace {

bool IsSurrogate(uint32_t unit, uint32_t first)
{
    return unit >= first && unit < first + 0x400;
}

} // namespace

// The output is cleared first, and on false it keeps only what was converted before the failure. A
// failing Shift-JIS run fails the whole name, and so does a low surrogate that comes first or a
// high surrogate without a low one right after it.
bool NameCodec::FromArchive(const std::string& archive, std::string& utf8)
{
    utf8.clear();
    std::string run;
    size_t at = 0;
    while (at < archive.size()) {
        // Shift-JIS up to the next escaped unit, converted whole.
        size_t mark = archive.find(EscapedUnit::kMark, at);
        if (mark == std::string::npos)
            mark = archive.size();
        if (!FromCp932(archive.substr(at, mark - at), run))
            return false;
        utf8 += run;
        at = mark;
        if (at == archive.size())
            break;
        // One unit, or a surrogate pair: one character beyond U+FFFF.
        uint32_t unit = 0, low = 0;
        if (!EscapedUnit::Read(archive.c_str() + at, &unit) || IsSurrogate(unit, 0xDC00))
            return false;
        at += EscapedUnit::kBytes;
        if (IsSurrogate(unit, 0xD800)) {
            if (at >= archive.size() || archive[at] != EscapedUnit::kMark || !EscapedUnit::Read(archive.c_str() + at, &low) ||
                !IsSurrogate(low, 0xDC00))
                return false;
            at += EscapedUnit::kBytes;
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(unit, utf8);
    }
    return true;
}

// When the name does not convert, printable ASCII bytes are kept as they are and every other byte
// becomes \xNN, so any byte string can still be shown.
std::string NameCodec::Shown(const std::string& cp932)
{
    std::string utf8;
    if (FromArchive(cp932, utf8))
        return utf8;
    std::string shown;
    for (char c : cp932) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            shown += escaped;
        }
    }
    return shown;
}
