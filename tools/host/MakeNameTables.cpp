// MakeNameTables: writes the tables by which qm-build converts names
// between UTF-8 and code page 932 and folds their case on POSIX hosts, so
// that qm-build itself needs neither the C library's loadable conversion
// modules nor its locale files (it may be linked statically and run on
// systems whose C library is older than the build machine's). Run at build
// time on the build machine, whose iconv and C.UTF-8 locale it reads:
//
//   qm_make_name_tables OUT.inc
//
// OUT.inc defines, in namespace NameTables:
//   kSingle[256]       each byte alone: its code point, kLead when it starts
//                      a two-byte character, kNone when it is neither
//   kLeadRow[256]      a lead byte's row in kDouble (kNoRow for other bytes)
//   kDouble[rows][256] a lead byte and each trail byte: the code point or kNone
//   kEncode[]          code point -> bytes (one byte, or lead << 8 | trail),
//                      only where the bytes read back as that code point
//                      (the yen sign, which iconv writes as 0x5C, is missing)
//   kUpper[]           code point -> its upper case, below U+10000, where it
//                      differs
// both sorted by code point. Ends with status 1 and a message when the
// machine lacks either source: a table made without them would be wrong.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <map>
#include <string>
#include <vector>
#include <wctype.h>

#include "support/IconvHandle.h"

namespace {

constexpr uint32_t kNone = 0xFFFF;
constexpr uint32_t kLead = 0xFFFE;

// The result of converting `in`: the code points, or none with `incomplete`
// set when the input stopped inside a character.
bool Convert(IconvHandle& cd, const std::string& in, std::string& out, bool* incomplete)
{
    iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    *incomplete = false;
    if (iconv(cd.Get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
        *incomplete = errno == EINVAL;
        return false;
    }
    out.assign(buffer, static_cast<size_t>(dst - buffer));
    return srcLeft == 0;
}

// Exactly one code point below U+10000 in UTF-32LE; kNone otherwise.
uint32_t OnlyCodePoint(const std::string& utf32)
{
    if (utf32.size() != 4)
        return kNone;
    const auto* p = reinterpret_cast<const unsigned char*>(utf32.data());
    const uint32_t c = p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return c < 0x10000 && c != kNone && c != kLead ? c : kNone;
}

std::string Utf32(uint32_t c)
{
    return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c >> 16 & 0xFF),
                       '\0'};
}

// Values, twelve to a line, each followed by a comma.
void WriteValues(FILE* out, const uint32_t* values, size_t count, const char* format)
{
    for (size_t i = 0; i < count; ++i) {
        std::fputs(i % 12 == 0 ? "    " : " ", out);
        std::fprintf(out, format, values[i]);
        std::fputs(i % 12 == 11 || i + 1 == count ? ",\n" : ",", out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_make_name_tables OUT.inc\n");
        return 2;
    }
    IconvHandle decode("UTF-32LE", "CP932");
    IconvHandle encode("CP932", "UTF-32LE");
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!decode.IsOpen() || !encode.IsOpen() || utf8 == static_cast<locale_t>(0)) {
        std::fprintf(stderr, "qm_make_name_tables: this machine's C library lacks iconv's CP932 or the C.UTF-8 "
                             "locale, from which the tables are made\n");
        return 1;
    }
    std::string out;
    bool incomplete = false;
    std::vector<uint32_t> single(256, kNone), leadRow(256, 0xFF), rows;
    for (uint32_t b = 0; b < 256; ++b) {
        if (Convert(decode, std::string(1, static_cast<char>(b)), out, &incomplete))
            single[b] = OnlyCodePoint(out);
        else if (incomplete)
            single[b] = kLead;
    }
    // Decoded: a byte string's code point, for reading back what encode wrote.
    std::map<uint32_t, uint32_t> decoded;
    for (uint32_t b = 0; b < 256; ++b) {
        if (single[b] != kLead) {
            decoded[b] = single[b];
            continue;
        }
        leadRow[b] = static_cast<uint32_t>(rows.size() / 256);
        for (uint32_t t = 0; t < 256; ++t) {
            const std::string pair{static_cast<char>(b), static_cast<char>(t)};
            const uint32_t c = Convert(decode, pair, out, &incomplete) ? OnlyCodePoint(out) : kNone;
            rows.push_back(c);
            decoded[b << 8 | t] = c;
        }
    }
    std::vector<uint32_t> encodeTable, upperTable;
    for (uint32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        std::string bytes;
        if (Convert(encode, Utf32(c), bytes, &incomplete) && (bytes.size() == 1 || bytes.size() == 2)) {
            uint32_t code = static_cast<unsigned char>(bytes[0]);
            if (bytes.size() == 2)
                code = code << 8 | static_cast<unsigned char>(bytes[1]);
            auto back = decoded.find(code);
            if (back != decoded.end() && back->second == c)
                encodeTable.insert(encodeTable.end(), {c, code});
        }
        const uint32_t upper = static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), utf8));
        if (upper != c && upper < 0x10000)
            upperTable.insert(upperTable.end(), {c, upper});
    }
    freelocale(utf8);
    // Sanity: the letters every table must fold, the characters it must hold.
    if (upperTable.size() < 2 * 500 || encodeTable.size() < 2 * 7000) {
        std::fprintf(stderr, "qm_make_name_tables: too few entries (%zu case pairs, %zu characters)\n",
                     upperTable.size() / 2, encodeTable.size() / 2);
        return 1;
    }
    FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(file, "// Made by qm_make_name_tables (tools/host/MakeNameTables.cpp) at build time.\n"
                       "namespace NameTables {\n"
                       "constexpr uint16_t kNone = 0x%X;\nconstexpr uint16_t kLead = 0x%X;\n"
                       "constexpr uint8_t kNoRow = 0xFF;\n"
                       "struct Pair {\n    uint16_t from;\n    uint16_t to;\n};\n",
                 kNone, kLead);
    std::fprintf(file, "const uint16_t kSingle[256] = {\n");
    WriteValues(file, single.data(), single.size(), "0x%04X");
    std::fprintf(file, "};\nconst uint8_t kLeadRow[256] = {\n");
    WriteValues(file, leadRow.data(), leadRow.size(), "0x%02X");
    std::fprintf(file, "};\nconst uint16_t kDouble[%zu][256] = {\n", rows.size() / 256);
    for (size_t r = 0; r < rows.size(); r += 256) {
        std::fprintf(file, "{\n");
        WriteValues(file, rows.data() + r, 256, "0x%04X");
        std::fprintf(file, "},\n");
    }
    std::fprintf(file, "};\n");
    std::fprintf(file, "const Pair kEncode[%zu] = {\n", encodeTable.size() / 2);
    for (size_t i = 0; i < encodeTable.size(); i += 2)
        std::fprintf(file, "    {0x%04X, 0x%04X},\n", encodeTable[i], encodeTable[i + 1]);
    std::fprintf(file, "};\nconst Pair kUpper[%zu] = {\n", upperTable.size() / 2);
    for (size_t i = 0; i < upperTable.size(); i += 2)
        std::fprintf(file, "    {0x%04X, 0x%04X},\n", upperTable[i], upperTable[i + 1]);
    std::fprintf(file, "};\n} // namespace NameTables\n");
    if (std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
