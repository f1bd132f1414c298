// NameCodec on POSIX hosts: tables made at build time from the build
// machine's iconv (CP932) and C.UTF-8 locale (MakeNameTables.cpp), so that
// a statically linked qm-build converts the same way on any system.
#include "tools/host/NameCodec.h"

#include <algorithm>
#include <iterator>

namespace {

#include "NameTables.inc"

// The code points of well-formed UTF-8; false on a byte that starts no
// character, a sequence cut short, an overlong form, a surrogate or a value
// beyond U+10FFFF.
bool CodePoints(const std::string& utf8, std::u32string& out)
{
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t b = static_cast<unsigned char>(utf8[i]);
        const size_t more = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 4;
        if (more == 4 || i + more >= utf8.size())
            return false;
        uint32_t c = more == 0 ? b : b & (0x3Fu >> more);
        for (size_t k = 1; k <= more; ++k) {
            const uint32_t next = static_cast<unsigned char>(utf8[i + k]);
            if ((next >> 6) != 2)
                return false;
            c = c << 6 | (next & 0x3F);
        }
        // The smallest value each length may carry: anything less is overlong.
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        out.push_back(static_cast<char32_t>(c));
        i += more + 1;
    }
    return true;
}

// The pair for `from` in a table sorted by it, or null.
const NameTables::Pair* Find(const NameTables::Pair* begin, const NameTables::Pair* end, uint32_t from)
{
    const NameTables::Pair* at =
        std::lower_bound(begin, end, from, [](const NameTables::Pair& p, uint32_t c) { return p.from < c; });
    return at != end && at->from == from ? at : nullptr;
}

} // namespace

bool NameCodec::ToArchive(const std::string& utf8, std::string& cp932)
{
    cp932.clear();
    std::u32string characters;
    if (!CodePoints(utf8, characters))
        return false;
    // Only characters whose bytes read back as themselves: iconv writes the
    // yen sign as 0x5C and the wave dash as 0x8160, which read back as a
    // backslash and a full-width tilde; the table leaves such ones out.
    for (char32_t c : characters) {
        const NameTables::Pair* p = Find(std::begin(NameTables::kEncode), std::end(NameTables::kEncode), c);
        if (p == nullptr) {
            cp932.clear();
            return false;
        }
        if (p->to > 0xFF)
            cp932 += static_cast<char>(p->to >> 8);
        cp932 += static_cast<char>(p->to & 0xFF);
    }
    return true;
}

bool NameCodec::FromCp932(const std::string& cp932, std::string& utf8)
{
    utf8.clear();
    for (size_t i = 0; i < cp932.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(cp932[i]);
        uint16_t c = NameTables::kSingle[b];
        if (c == NameTables::kLead) {
            // A lead byte at the end is a character cut short.
            if (++i == cp932.size())
                return false;
            c = NameTables::kDouble[NameTables::kLeadRow[b]][static_cast<unsigned char>(cp932[i])];
        }
        if (c == NameTables::kNone)
            return false;
        AppendUtf8(c, utf8);
    }
    return true;
}

bool NameCodec::FoldKey(const std::string& utf8, std::u32string& key)
{
    if (!CodePoints(utf8, key))
        return false;
    // The file system folds one UTF-16 unit at a time: characters beyond
    // U+FFFF, a pair of surrogates, keep their case (and the table holds
    // none).
    for (char32_t& c : key) {
        const NameTables::Pair* p = Find(std::begin(NameTables::kUpper), std::end(NameTables::kUpper), c);
        if (p != nullptr)
            c = p->to;
    }
    return true;
}
