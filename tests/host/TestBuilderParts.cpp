// The builder's parts that need no file system: name conversion, the time
// and attribute mapping, PE headers, quoting, the command line. Runs on the
// host and under Wine, where the Windows code paths are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload/StubSettings.h"
#include "support/EscapedUnit.h"
#ifndef _WIN32
#include <locale.h>
#include <wctype.h>

#include "support/IconvHandle.h"
#endif
#include "tests/host/TestStub.h"
#include "tools/BuildOptions.h"
#include "tools/Builder.h"
#include "tools/Signer.h"
#include "tools/host/ChildProcess.h"
#include "tools/host/HostFolder.h"
#include "tools/host/NameCodec.h"
#include "tools/PathPattern.h"
#include "tools/PeFile.h"
#include "tools/Sha256.h"
#include "tools/StubImage.h"

namespace {

// --- names -----------------------------------------------------------------

struct ToArchiveCase {
    const char* utf8;
    const char* cp932; // null: refused
    const char* why;
};

// Each row pairs a UTF-8 name with the exact code page 932 bytes that ToArchive must produce, or
// with null where it must refuse. The why text is streamed into every failure message, so a
// failing row names itself without a line number.
const ToArchiveCase kToArchive[] = {
    {"setup.exe", "setup.exe", "ASCII stays as it is"},
    {"\xe8\xa1\xa8\xe3\x82\xbd\xe8\x83\xbd", "\x95\x5c\x83\x5c\x94\x5c", "hyou, so, nou: second bytes 0x5C"},
    {"\xef\xbd\xb1", "\xb1", "half-width katakana a: one byte"},
    {"\xe2\x91\xa0", "\x87\x40", "circled one (NEC row 13)"},
    {"\xe9\xab\x99", "\xfb\xfc", "taka with the ladder (IBM extension)"},
    {"\xef\xbd\x9e", "\x81\x60", "full-width tilde"},
    {"\xe3\x80\x9c", nullptr, "wave dash: reads back as the full-width tilde"},
    {"\xc2\xa5", nullptr, "yen sign: would become a backslash"},
    {"\xc3\xa9", nullptr, "e acute: not in code page 932"},
    {"\xf0\x9f\x98\x80", nullptr, "emoji: not in code page 932"},
    {"\xff", nullptr, "not UTF-8"},
    {"\xe3\x81", nullptr, "UTF-8 cut short"},
};

// ToArchive must either produce the expected bytes exactly or return false. For refused rows the
// test never reads out, so what out holds after a refusal is not part of what this test pins down.
TEST(BuilderNames, ConvertsToCodePage932ExactlyOrNotAtAll)
{
    NameCodec codec;
    for (const ToArchiveCase& c : kToArchive) {
        std::string out;
        bool ok = codec.ToArchive(c.utf8, out);
        if (c.cp932 == nullptr) {
            EXPECT_FALSE(ok) << c.why;
        } else {
            EXPECT_TRUE(ok) << c.why;
            EXPECT_EQ(out, c.cp932) << c.why;
        }
    }
}

struct FoldCase {
    const char* a;
    const char* b;
    bool same;
};

// Each pair is folded by FoldKey and the two keys are compared. The same field says whether the
// two names must collide as one file name would on Windows, where case is ignored but width, kana
// form, trailing spaces and multi-letter capitals are not.
const FoldCase kFold[] = {
    {"setup.exe", "SETUP.EXE", true},
    {"Data", "dATA", true},
    {"\xef\xbd\x81", "\xef\xbc\xa1", true},  // full-width a and A
    {"\xce\xb1", "\xce\x91", true},          // Greek alpha and Alpha
    {"\xd1\x8f", "\xd0\xaf", true},          // Cyrillic ya and Ya
    {"a", "b", false},
    {"a.txt", "a.txt ", false},
    {"\xe3\x82\xa2", "\xe3\x81\x82", false}, // katakana and hiragana a
    {"\xef\xbd\xb1", "\xe3\x82\xa2", false}, // half- and full-width katakana a
    {"r\xc3\xa9sum\xc3\xa9", "R\xc3\x89SUM\xc3\x89", true},  // e acute and E acute
    {"\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5", "\xd0\x94\xd0\x90\xd0\x9d\xd0\x9d\xd0\xab\xd0\x95", true}, // Cyrillic
    {"stra\xc3\x9f" "e", "STRASSE", false},            // sharp s has no one-letter capital to fold to
    {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false}, // Deseret: beyond U+FFFF, which file systems do not fold
};

TEST(BuilderNames, FoldKeyMatchesWindowsCaseRule)
{
    NameCodec codec;
    for (const FoldCase& c : kFold) {
        std::u32string a, b;
        // ASSERT rather than EXPECT: every name in the table is valid UTF-8, so a refused fold is
        // a broken codec, and the loop stops there instead of comparing two empty keys.
        ASSERT_TRUE(codec.FoldKey(c.a, a)) << c.a;
        ASSERT_TRUE(codec.FoldKey(c.b, b)) << c.b;
        EXPECT_EQ(a == b, c.same) << c.a << " / " << c.b;
    }
}

#ifndef _WIN32
// The tables made at build time carry what this machine's iconv and C.UTF-8
// locale say, character for character (qm-build itself asks neither: a
// statically linked one could not load the conversion modules).
TEST(BuilderNames, TablesAgreeWithTheCLibrary)
{
    NameCodec codec;
    // Two descriptors, one for each direction. The ASSERT ends the test early on a C library that
    // has no CP932 converter.
    IconvHandle toCp932("CP932", "UTF-8"), fromCp932("UTF-8", "CP932");
    ASSERT_TRUE(toCp932.IsOpen() && fromCp932.IsOpen());
    // Converts one short input, at most three bytes here, into a fixed sixteen-byte buffer. The
    // first iconv call with null pointers resets any shift state left by the previous character.
    // Success needs both a non-error return and every input byte consumed, so a truncated or
    // unmappable input fails even if iconv wrote something. The output is still assigned from
    // whatever was written.
    auto convert = [](IconvHandle& cd, const std::string& in, std::string& out) {
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        char buffer[16];
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size(), dstLeft = sizeof buffer;
        char* dst = buffer;
        const bool ok = iconv(cd.Get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0;
        out.assign(buffer, static_cast<size_t>(dst - buffer));
        return ok;
    };
    // A locale object of its own keeps towupper_l independent of the process's global locale. The
    // null check catches systems without C.UTF-8.
    locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(utf8Locale, static_cast<locale_t>(0));
    size_t differences = 0;
    // Walks every code point of the Basic Multilingual Plane except NUL. The surrogate range is
    // skipped because lone surrogates have no valid UTF-8 form.
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        std::string utf8, expected, back, mine;
        // UTF-8 of c, as the codec's own helper would write it.
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            utf8 = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        // A character counts as exactly convertible only if it survives the round trip UTF-8 to
        // CP932 to UTF-8 unchanged. One that converts but reads back as another character, like
        // the refused rows in the first table, is expected to be refused.
        const bool exact = convert(toCp932, utf8, expected) && convert(fromCp932, expected, back) && back == utf8;
        const bool ok = codec.ToArchive(utf8, mine);
        // One difference is counted when the codec and iconv disagree on accepting the character,
        // or when both accept it but the bytes differ.
        differences += ok != exact || (ok && mine != expected) ? 1 : 0;
        std::u32string key;
        // The fold key of a single character must be one code unit, equal to the C library's upper
        // case of it. Characters beyond U+FFFF are never reached by this loop, so they are checked
        // only by the folding table above.
        differences += codec.FoldKey(utf8, key) && key.size() == 1 &&
                               key[0] == static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8Locale))
                           ? 0
                           : 1;
    }
    // Every two-byte sequence whose first byte is non-zero, from 0x01 0x00 up to 0xFF 0xFF. A pair
    // may also be two single-byte characters, which iconv and FromArchive must then agree on as
    // well.
    for (uint32_t bytes = 0x100; bytes < 0x10000; ++bytes) {
        const std::string pair{static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
        std::string expected, mine;
        const bool ok = convert(fromCp932, pair, expected);
        std::string archive = pair;
        // Pairs holding the escape mark are skipped: FromArchive reads that byte as the start of
        // an escaped UTF-16 unit, not as Shift-JIS, so iconv cannot serve as the reference for
        // them.
        if (archive.find(EscapedUnit::kMark) != std::string::npos)
            continue; // an escaped unit's mark, not Shift-JIS
        // FromArchive must accept exactly what iconv accepts and yield the same UTF-8.
        differences += codec.FromArchive(archive, mine) != ok || (ok && mine != expected) ? 1 : 0;
    }
    freelocale(utf8Locale);
    // The differences are summed rather than checked one by one, so a bad table shows up as a
    // single failure with a count instead of thousands of lines of output.
    EXPECT_EQ(differences, 0u);
}
#endif

// Archive names as the record loop gives them: Shift-JIS, with escaped
// UTF-16 units for what a UTF-8 name holds beyond ASCII.
TEST(BuilderNames, FromArchiveReadsShiftJisAndEscapedUnits)
{
    // In these rows the mark is the byte 0x01, followed by exactly four upper-case hex digits of
    // one UTF-16 unit. Two such units that form a surrogate pair join into one code point.
    // Example: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four
    // UTF-8 bytes expected.
    struct Case {
        const char* archive;
        const char* utf8; // null: refused
    } cases[] = {
        {"\x95\x5c.txt", "\xe8\xa1\xa8.txt"},
        {"caf\x01" "00E9", "caf\xc3\xa9"},
        {"\x95\x5c\x01" "00E9\x83\x5c", "\xe8\xa1\xa8\xc3\xa9\xe3\x82\xbd"},
        {"\x01" "0800\x01" "FFFF", "\xe0\xa0\x80\xef\xbf\xbf"},
        {"\x01" "D83D\x01" "DE00!", "\xf0\x9f\x98\x80!"},
        {"\x01" "DBFF\x01" "DFFF", "\xf4\x8f\xbf\xbf"},
        {"\x01" "D83D", nullptr},         // a high surrogate alone
        {"\x01" "D83Dx", nullptr},        // ... before something else
        {"\x01" "DE00", nullptr},         // a low surrogate alone
        {"\x01" "00e9", nullptr},         // digits in lower case: not the form
        {"\x01" "00E", nullptr},          // cut short
        {"\x85\x40", nullptr},           // not code page 932
    };
    NameCodec codec;
    for (const Case& c : cases) {
        std::string utf8;
        const bool ok = codec.FromArchive(c.archive, utf8);
        // Acceptance must match the row. The converted text is compared only when both sides agree
        // that the name is valid.
        EXPECT_EQ(ok, c.utf8 != nullptr) << c.archive;
        if (ok && c.utf8 != nullptr) {
            EXPECT_EQ(utf8, c.utf8) << c.archive;
        }
    }
    // Shown makes a raw archive name printable for messages: the control byte is written as a
    // backslash-x escape, and the rest, including the surrogate digits it cannot decode, stays as
    // it stands.
    EXPECT_EQ(codec.Shown("a\x01" "D83D"), "a\\x01D83D");
}

// --- attributes and times --------------------------------------------------

TEST(BuilderHostMapping, AttributesFromMode)
{
    // Modes are octal st_mode values: 0100000 marks a regular file and 040000 a folder. The
    // attribute values are the Windows bits read-only 0x01, hidden 0x02, directory 0x10 and
    // archive 0x20. Only the owner's write bit 0200 decides read-only: 0100466 lacks it and gives
    // 0x20 | 0x01 = 0x21. Folders get 0x10 with no archive bit, and a leading dot adds hidden.
    struct Case {
        uint32_t mode;
        bool folder;
        const char* name;
        uint32_t attributes;
    } cases[] = {
        {0100644, false, "a.txt", 0x20},
        {0100444, false, "a.txt", 0x21},     // owner may not write: read-only
        {0100466, false, "a.txt", 0x21},     // others may, the owner may not
        {0100200, false, "a.txt", 0x20},     // the owner may write, nothing else matters
        {0100644, false, ".profile", 0x22},  // dot name: hidden
        {0100400, false, ".secret", 0x23},
        {040755, true, "data", 0x10},
        {040555, true, "data", 0x10},        // folders never read-only
        {040755, true, ".git", 0x12},
        {0100644, false, "a.b", 0x20},       // a dot inside does not hide
    };
    // std::oct applies only to the failure message stream, so the mode prints as it is written in
    // the table.
    for (const Case& c : cases)
        EXPECT_EQ(HostFolder::AttributesFromMode(c.mode, c.folder, c.name), c.attributes) << std::oct << c.mode << " " << c.name;
}

TEST(BuilderHostMapping, FileTimeFromUnix)
{
    // A FILETIME counts 100 ns ticks from 1601-01-01. 1970 lies 11644473600 s later, which is
    // 116444736000000000 ticks. Example: 1600000000 s gives (1600000000 + 11644473600) × 10^7 =
    // 132444736000000000, and 500 ns adds 5 ticks. For 0 s and -1 ns the second is borrowed: (-1 +
    // 11644473600) × 10^7 + 9999999 = 116444735999999999. Times before 1601 give 0, and the last
    // two rows expect the largest signed 64-bit value.
    struct Case {
        int64_t seconds;
        int64_t nanoseconds;
        uint64_t fileTime;
    } cases[] = {
        {0, 0, 116444736000000000ull},                           // 1970-01-01
        {1614834367, 123456789, 132593079671234567ull},          // 2021-03-04 05:06:07.123456789: 100 ns kept, rest dropped
        {1600000000, 500, 132444736000000005ull},
        {-1, 999999999, 116444735999999999ull},                  // just before 1970
        {-11644473600, 0, 0},                                    // 1601-01-01 itself
        {-11644473601, 0, 0},                                    // before 1601
        {INT64_MIN, 0, 0},
        {0, -1, 116444735999999999ull},                          // negative nanoseconds borrow a second
        {922337203685 - 11644473600, 0, 0x7FFFFFFFFFFFFFFFull},  // the largest FILETIME
        {INT64_MAX, 999999999, 0x7FFFFFFFFFFFFFFFull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostFolder::FileTimeFromUnix(c.seconds, c.nanoseconds), c.fileTime) << c.seconds << "." << c.nanoseconds;
}

// --- PE headers and the stub -----------------------------------------------

std::vector<uint8_t> Bytes(const std::string& s)
{
    // Copies the text into bytes for the functions that take a uint8_t pointer and a size.
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(BuilderStub, ReadsTheCertificateEntryOfBothKinds)
{
    // Run once as PE32 and once as PE32+, since the data directories sit at different offsets in
    // the two optional header layouts.
    for (bool plus : {false, true}) {
        TestStub stub;
        stub.pe32plus = plus;
        stub.alreadySigned = true;
        std::vector<uint8_t> b = Bytes(stub.Bytes());
        PeLayout layout;
        std::string error;
        ASSERT_TRUE(PeFile::Read(b.data(), b.size(), layout, error)) << error;
        // In the test stub the optional header starts at 0x58, after the signature at 0x40 and the
        // 20-byte file header at 0x44. The checksum lies 64 bytes into the optional header in both
        // layouts. The security entry is data directory 4, so 4 × 8 = 32 bytes past the
        // directories, which begin at 96 (PE32) or 112 (PE32+).
        EXPECT_EQ(layout.checksumPos, 0x58u + 64);
        EXPECT_EQ(layout.securityEntryPos, 0x58u + (plus ? 112 : 96) + 32);
        EXPECT_EQ(layout.certOffset, 0x400u);
        EXPECT_EQ(layout.certSize, 8u);
    }
}

// Each row overwrites four bytes, little-endian, at one offset of a valid stub, or truncates it,
// and Read must then refuse. "too short" keeps 63 bytes, less than the 64-byte DOS header. 0x3C
// holds the PE header offset. 0x10C is neither the PE32 magic 0x10B nor the PE32+ magic 0x20B.
// 0x58 + 92 is the PE32 directory count, and 4 directories do not reach the security entry at
// index 4.
TEST(BuilderStub, RefusesWhatIsNotAPeImage)
{
    std::string good = TestStub().Bytes();
    struct Case {
        const char* why;
        size_t at;      // byte to change
        uint32_t value; // written little-endian, 4 bytes
        size_t keep;    // bytes kept (0: all)
    } cases[] = {
        {"too short", 0, 0x5A4D, 63},
        {"no MZ", 0, 0x5A4E, 0},
        {"PE header beyond the end", 0x3C, 0x10000, 0},
        {"PE header offset that would wrap", 0x3C, 0xFFFFFFF0, 0},
        {"no PE signature", 0x40, 0x4551, 0},
        {"unknown optional header", 0x58, 0x10C, 0},
        {"too few data directories", 0x58 + 92, 4, 0},
        {"optional header beyond the end", 0, 0x5A4D, 0x100},
        {"optional header too small for the entry", 0x44 + 16, 96, 0},
    };
    for (const Case& c : cases) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[c.at + i] = static_cast<char>((c.value >> (8 * i)) & 0xFF);
        if (c.keep != 0)
            b.resize(c.keep);
        // The size-of-optional-header field is 16 bits: undo what spilled over.
        if (c.at == 0x44 + 16)
            b[0x44 + 18] = 0x02, b[0x44 + 19] = 0x01;
        std::vector<uint8_t> v = Bytes(b);
        PeLayout layout;
        std::string error;
        EXPECT_FALSE(PeFile::Read(v.data(), v.size(), layout, error)) << c.why;
        // A refusal must always come with a reason, never just false.
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

TEST(BuilderStub, CountsSettingsBlocks)
{
    // With zero, one and two settings blocks, the count must match, and at must receive the offset
    // of the first block whenever there is one.
    for (int n : {0, 1, 2}) {
        TestStub stub;
        stub.blocks = n;
        size_t at = 0;
        EXPECT_EQ(StubImage::CountBlocks(Bytes(stub.Bytes()), &at), n);
        if (n > 0) {
            EXPECT_EQ(at, TestStub::kBlockAt);
        }
    }
    // A copy cut short at the end of the file does not count.
    std::string b = TestStub().Bytes();
    // A default stub holds one block. An extra copy one byte short at the very end must not be
    // counted, so CountBlocks needs a whole block before it counts one. Passing nullptr for the
    // position is accepted.
    b.append(StubSettings::kDefaultBlock, StubSettings::kBlockSize - 1);
    EXPECT_EQ(StubImage::CountBlocks(Bytes(b), nullptr), 1);
}

// --- running the signing tool ----------------------------------------------

TEST(BuilderChild, QuotesArgumentsForWindows)
{
    // These rows follow the usual Windows command-line parsing. An argument is quoted when it is
    // empty or holds a space, tab or quote. Backslashes matter only before a quote. n backslashes
    // before a literal quote become 2n + 1, so "a\"b" gets three backslashes and an escaped quote.
    // Before the closing quote they are doubled.
    struct Case {
        std::vector<std::string> argv;
        const char* line;
    } cases[] = {
        {{"tool", "sign"}, "tool sign"},
        {{"a b"}, "\"a b\""},
        {{""}, "\"\""},
        {{"C:\\dir\\file"}, "C:\\dir\\file"},            // backslashes alone stay
        {{"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},         // doubled before the closing quote
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"a\\\"b"}, "\"a\\\\\\\"b\""},                   // backslash before a quote: 2n+1
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChildProcess::QuoteForWindows(c.argv), c.line);
}

// --- the command line ------------------------------------------------------

TEST(BuilderOptions, Parses)
{
    // Both the separate value form and the "--opt=value" form are used, and none of the optional
    // settings is given, so signing stays off and verbosity stays normal.
    const std::vector<std::string> base = {"--stub", "s.exe", "--source=src", "--installer", "run.exe", "--output", "o.exe"};
    BuildOptions o;
    std::string error;
    ASSERT_TRUE(BuildOptions::Parse(base, o, error)) << error;
    EXPECT_EQ(o.stub, "s.exe");
    EXPECT_EQ(o.source, "src");
    EXPECT_EQ(o.installer, "run.exe");
    EXPECT_EQ(o.output, "o.exe");
    EXPECT_FALSE(o.sign.Wanted());
    EXPECT_EQ(o.verbosity, BuildOptions::Normal);

    std::vector<std::string> signing = base;
    // Signing is wanted only once both certificate and key are given. -q sets quiet verbosity.
    for (const char* a : {"--sign-cert", "c.pem", "--sign-key", "k.pem", "--sign-tool=/opt/sign", "-q"})
        signing.push_back(a);
    ASSERT_TRUE(BuildOptions::Parse(signing, o, error)) << error;
    EXPECT_TRUE(o.sign.Wanted());
    EXPECT_EQ(o.sign.tool, "/opt/sign");
    EXPECT_EQ(o.verbosity, BuildOptions::Quiet);

    std::vector<std::string> branding = base;
    for (const char* a : {"--icon", "app.ico", "--file-version", "1.2.3.4", "--product-version=2.0",
                          "--version-string", "CompanyName=Example", "--version-string", "Comments=a=b",
                          "--version-language", "040904B0"})
        branding.push_back(a);
    ASSERT_TRUE(BuildOptions::Parse(branding, o, error)) << error;
    EXPECT_EQ(o.brand.icon, "app.ico");
    EXPECT_EQ(o.brand.fileVersion.Text(), "1.2.3.4");
    // A shorter version is padded with zeros to four numbers, so "2.0" reads as 2.0.0.0.
    EXPECT_EQ(o.brand.productVersion.Text(), "2.0.0.0");
    // Version strings keep their given order and split at the first '=' only, so "Comments=a=b"
    // keeps "a=b" as its value.
    EXPECT_EQ(o.brand.strings, (std::vector<std::pair<std::string, std::string>>{{"CompanyName", "Example"},
                                                                                {"Comments", "a=b"}}));
    EXPECT_EQ(o.brand.language.Text(), "040904B0");
    // The same options object is reused. Parsing the base again must clear the branding from the
    // previous parse, so Parse resets what it fills rather than only adding to it.
    ASSERT_TRUE(BuildOptions::Parse(base, o, error));
    EXPECT_FALSE(o.brand.Wanted());

    // --help alone is taken, although --source, --installer and the rest would otherwise be
    // required.
    ASSERT_TRUE(BuildOptions::Parse({"--help"}, o, error)); // nothing else needed
    EXPECT_TRUE(o.help);
}

// Conventional forms: combined short options with a value joined or apart,
// "--opt=value", "--" before nothing more, the look-into modes.
TEST(BuilderOptions, ConventionalForms)
{
    // Each row appends to the base and checks output, verbosity and level. "-vqoo.exe" reads as
    // -v, then -q, then -o with the rest of the word "o.exe" as its value. "-o -dash.exe" shows
    // that a value is taken even when it starts with a dash. A trailing "--" is accepted.
    const std::vector<std::string> base = {"--stub", "s.exe", "--source", "src", "--installer", "run.exe"};
    struct Case {
        std::vector<std::string> extra;
        std::string output;
        BuildOptions::Verbosity verbosity;
        int level;
    } cases[] = {
        {{"-qo", "o.exe"}, "o.exe", BuildOptions::Quiet, BuildOptions::kDefaultLevel},
        {{"-vqoo.exe"}, "o.exe", BuildOptions::Quiet, BuildOptions::kDefaultLevel}, // the last one counts
        {{"-o", "-dash.exe"}, "-dash.exe", BuildOptions::Normal, BuildOptions::kDefaultLevel},
        {{"--output=a=b.exe", "--level=1"}, "a=b.exe", BuildOptions::Normal, 1},
        {{"--level", "9", "-o", "o.exe", "--"}, "o.exe", BuildOptions::Normal, 9},
        {{"--level=0", "-o", "o.exe"}, "o.exe", BuildOptions::Normal, 0}, // stored
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        BuildOptions o;
        std::string error;
        ASSERT_TRUE(BuildOptions::Parse(args, o, error)) << error;
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.verbosity, c.verbosity);
        EXPECT_EQ(o.level, c.level);
        EXPECT_EQ(o.mode, BuildOptions::Build);
    }
    BuildOptions o;
    std::string error;
    // Verify mode takes the installer file as its one positional argument and needs none of the
    // building options.
    ASSERT_TRUE(BuildOptions::Parse({"--verify", "setup.exe"}, o, error)) << error;
    EXPECT_EQ(o.mode, BuildOptions::Verify);
    EXPECT_EQ(o.installerFile, "setup.exe");
    // Short flags may come before the mode, and the mode accepts the "=" form.
    ASSERT_TRUE(BuildOptions::Parse({"-q", "--list=setup.exe"}, o, error)) << error;
    EXPECT_EQ(o.mode, BuildOptions::List);
    ASSERT_TRUE(BuildOptions::Parse({"-hq"}, o, error)) << error;
    EXPECT_TRUE(o.help);
}

// The stub installed beside qm-build stands in for --stub; one given wins.
TEST(BuilderOptions, TakesTheInstalledStubByDefault)
{
    // Parse's fourth argument is the stub installed beside the tool. An empty string counts as
    // having none, which leaves --stub required.
    const std::vector<std::string> base = {"--source", "src", "--installer", "run.exe", "--output", "o.exe"};
    struct Case {
        std::vector<std::string> stub;
        const char* installed;
        const char* taken; // null: refused
    } cases[] = {
        {{}, "/p/share/quillimark/quillimark-stub.exe", "/p/share/quillimark/quillimark-stub.exe"},
        {{"--stub", "mine.exe"}, "/p/share/quillimark/quillimark-stub.exe", "mine.exe"},
        {{}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        std::vector<std::string> args = c.stub;
        args.insert(args.end(), base.begin(), base.end());
        BuildOptions o;
        std::string error;
        EXPECT_EQ(BuildOptions::Parse(args, o, error, c.installed), c.taken != nullptr) << error;
        // The check picks the stub taken when parsing should succeed, and the error text when it
        // should fail.
        EXPECT_EQ(c.taken != nullptr ? o.stub : error, c.taken != nullptr ? c.taken : "--stub is required");
    }
}

// Every row is added to a base that already has --stub and --output, which is why repeating them
// is "given twice". Messages are matched as substrings of the error, so a row may give only part
// of one. "-qx" names only the unknown letter. "--sign-cert=" with nothing after the '=' counts as
// a missing value. The last version-string rows show that keys are compared without case, both for
// duplicates and for the reserved version keys.
TEST(BuilderOptions, RefusesWithAReason)
{
    struct Case {
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"stray"}, "unexpected argument stray"},
        {{"--stub", "again.exe"}, "--stub given twice"},
        {{"--output", "x.exe"}, "--output given twice"},
        {{"--output"}, "--output needs a value"},
        {{"--sign-cert", "c.pem"}, "--sign-cert and --sign-key go together"},
        {{"--sign-key", "k.pem"}, "--sign-cert and --sign-key go together"},
        {{"--timestamp-url", "http://ts"}, "need --sign-cert"},
        {{"--sign-tool", "x"}, "need --sign-cert"},
        {{"--sign-cert="}, "--sign-cert needs a value"},
        {{"--level", "x"}, "--level takes a number from 0 to 9, not x"},
        {{"--level=10"}, "--level takes a number from 0 to 9"},
        {{"--level=-1"}, "--level takes a number from 0 to 9"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"-x"}, "unknown option -x"},
        {{"-qx"}, "unknown option -x"},
        {{"-q", "-o"}, "--output needs a value"},
        {{"--", "--quiet"}, "unexpected argument --quiet"},
        {{"--list", "a.exe"}, "is for making an installer"},
        {{"--sign-pkcs12", "p.pfx", "--sign-cert", "c.pem", "--sign-key", "k.pem"}, "not with --sign-cert"},
        {{"--sign-command", "signtool sign {out}", "--sign-pkcs12", "p.pfx"}, "--sign-command signs by itself"},
        {{"--sign-description", "x"}, "need --sign-cert and --sign-key, or --sign-pkcs12"},
        // The installer's own version record: each value checked as it is read.
        {{"--file-version", "1.2.x"}, "--file-version takes one to four numbers of 0 to 65535 split by dots (1.2.3.4), not \"1.2.x\""},
        {{"--product-version", "1.2.3.4.5"}, "--product-version takes one to four numbers"},
        {{"--file-version", "1.70000"}, "not \"1.70000\""},
        {{"--version-string", "=Example"}, "--version-string \"=Example\": give it as KEY=VALUE, with a key"},
        {{"--version-string", "CompanyName"}, "give it as KEY=VALUE"},
        {{"--version-string", "FileVersion=1.0"}, "the FileVersion string is set with --file-version"},
        {{"--version-string", "ProductVersion=2"}, "set with --product-version"},
        {{"--version-string", "fileversion=2"}, "the FileVersion string is set with --file-version"},
        {{"--version-string", "A=1", "--version-string", "a=2"}, "--version-string a given twice"},
        {{"--version-string", "Comments=\xff"}, "not valid UTF-8"},
        {{"--version-string", "A=1", "--version-string", "A=2"}, "--version-string A given twice"},
        {{"--version-language", "0411"}, "--version-language takes the language and code page as 8 hexadecimal digits"},
        {{"--icon", "a.ico", "--icon", "b.ico"}, "--icon given twice"},
    };
    const std::vector<std::string> base = {"--stub", "s.exe", "--source", "src", "--installer", "run.exe", "--output", "o.exe"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        BuildOptions o;
        std::string error;
        EXPECT_FALSE(BuildOptions::Parse(args, o, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    BuildOptions o;
    std::string error;
    // Here the whole error text must be exactly the message, not just contain it.
    EXPECT_FALSE(BuildOptions::Parse({"--stub", "s.exe", "--installer", "a", "--output", "o"}, o, error));
    EXPECT_EQ(error, "--source is required");
    EXPECT_FALSE(BuildOptions::Parse({"--stub"}, o, error));
    EXPECT_EQ(error, "--stub needs a value");
}

// An option for making an installer is refused when looking into one, not
// ignored; what goes with every action is taken.
TEST(BuilderOptions, RefusesWhatDoesNotGoWithTheAction)
{
    // Null rows must parse. The others must fail with a message naming the option and the action
    // it clashes with. Quiet is accepted by every action, --tab-separated only by --list, and
    // --exclude may repeat when building.
    struct Case {
        std::vector<std::string> args;
        const char* message; // null: taken
    } cases[] = {
        {{"--verify", "a.exe", "--sign-url", "https://example.org/"}, "--sign-url is for making an installer, not with --verify"},
        {{"--list", "a.exe", "--werror"}, "--werror is for making an installer, not with --list"},
        {{"--extract", "d", "a.exe", "--timestamp-url", "http://ts"}, "--timestamp-url is for making an installer, not with --extract"},
        {{"--sign-tool", "x", "--verify", "a.exe"}, "--sign-tool is for making an installer"},
        {{"--keep-access-times", "--extract", "d", "a.exe"}, "--keep-access-times is for making an installer"},
        {{"-v", "--verify", "a.exe"}, "--verbose is for making an installer"},
        {{"--verify", "a.exe", "--level", "0"}, "--level is for making an installer"},
        {{"-q", "--verify", "a.exe"}, nullptr},
        {{"--extract", "d", "-q", "a.exe"}, nullptr},
        {{"--verify", "a.exe", "--tab-separated"}, "--tab-separated goes with --list only, not with --verify"},
        {{"--tab-separated", "--source", "s", "--installer", "i", "-o", "o", "--stub", "x"},
         "--tab-separated goes with --list only, not with making one"},
        {{"--list", "a.exe", "--tab-separated"}, nullptr},
        {{"--verify", "a.exe", "--exclude", "*.pdf"}, "--exclude is for making an installer"},
        {{"--exclude", "a", "--exclude", "b", "--source", "s", "--installer", "i", "-o", "o", "--stub", "x"}, nullptr},
        {{"--list", "a.exe", "--icon", "a.ico"}, "--icon is for making an installer, not with --list"},
        {{"--verify", "a.exe", "--version-string", "A=b"}, "--version-string is for making an installer"},
    };
    for (const Case& c : cases) {
        // The trace joins the first three arguments, so every row needs at least three.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        BuildOptions o;
        std::string error;
        EXPECT_EQ(BuildOptions::Parse(c.args, o, error), c.message == nullptr) << error;
        if (c.message != nullptr) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

// The signing command's file names, quoted for the shell that runs it.
// --- exclusion patterns and digests ----------------------------------------

TEST(BuilderPatterns, MatchAsTarDoes)
{
    // A pattern without '/' matches a single name at any depth. One with '/' is matched against
    // the whole path from the top of the source. '*' and '?' never cross '/'. Brackets take sets,
    // ranges and '!' for negation, and a ']' right after '[' is literal. A '[' that is never
    // closed stands as itself, a backslash escapes the next character, case counts, and an empty
    // pattern matches nothing.
    struct Case {
        const char* pattern;
        const char* relative;
        bool matches;
    } cases[] = {
        {".git", ".git", true},
        {".git", "sub/.git", true},            // a name, at any depth
        {".git", ".github", false},
        {"*.pdf", "docs/a.pdf", true},
        {"*.pdf", "a.pdfx", false},
        {"docs/*.pdf", "docs/a.pdf", true},    // a path below the source
        {"docs/*.pdf", "docs/x/a.pdf", false}, // "*" stops at "/"
        {"docs/*.pdf", "x/docs/a.pdf", false}, // ... and the path starts at the top
        {"docs", "docs", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"x/a?c", "x/a/c", false},
        {"[abc]x", "bx", true},
        {"[!abc]x", "bx", false},
        {"[a-c]x", "cx", true},
        {"[]]x", "]x", true},
        {"[x", "[x", true},                    // no "]": a "[" as it stands
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"*x*y", "axbxcy", true},
        {"*~", "notes.txt~", true},
        {"README", "readme", false},           // case counts
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathPattern::Matches(c.pattern, c.relative), c.matches) << c.pattern << " / " << c.relative;
}

TEST(BuilderDigest, Sha256OfKnownTexts)
{
    // Feeds the text in pieces of the given size, the last one shorter when the size does not
    // divide the length. Empty text makes no Add call at all, so the digest of nothing comes from
    // Hex alone.
    auto hex = [](const std::string& text, size_t piece) {
        Sha256 digest;
        for (size_t at = 0; at < text.size(); at += piece)
            digest.Add(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
        return digest.Hex();
    };
    EXPECT_EQ(hex("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(hex(two, 1), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Seven-byte pieces and one 56-byte piece must agree, so Add has to buffer across calls that
    // split a block.
    EXPECT_EQ(hex(two, 7), hex(two, 56));
    // 244 pieces of 4096 bytes cover 999424 bytes, and the last piece is 576.
    EXPECT_EQ(hex(std::string(1000000, 'a'), 4096), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(BuilderSigner, ExpandsTheCommand)
{
#ifdef _WIN32
    // On Windows a path is wrapped in double quotes. Only {out} occurs here, so the input path
    // never appears.
    EXPECT_EQ(Signer::ExpandCommand("signtool sign /fd sha256 {out}", "C:\\a b\\in", "C:\\o\\out"),
              "signtool sign /fd sha256 \"C:\\o\\out\"");
#else
    // On other systems each path goes in single quotes, and a quote inside is written as '\'' to
    // close, escape and reopen. Every occurrence is replaced, so {in} appears twice.
    EXPECT_EQ(Signer::ExpandCommand("sign {in} {out} {in}", "/a b/it's", "/o"), "sign '/a b/it'\\''s' '/o' '/a b/it'\\''s'");
#endif
    // Text without any placeholder comes back unchanged.
    EXPECT_EQ(Signer::ExpandCommand("no names", "a", "b"), "no names");
}

// SOURCE_DATE_EPOCH: decimal seconds since 1970, nothing else.
TEST(BuilderTimes, SourceDateEpoch)
{
    uint64_t t = 0;
    // The result is a FILETIME, not seconds, so "0" gives the 1970 tick count.
    ASSERT_TRUE(Builder::ParseSourceDateEpoch("0", &t));
    EXPECT_EQ(t, 116444736000000000ull); // 1970-01-01 as a FILETIME
    ASSERT_TRUE(Builder::ParseSourceDateEpoch("1650000000", &t));
    EXPECT_EQ(t, (1650000000ull + 11644473600ull) * 10000000ull);
    // Only plain decimal digits are taken: no sign, exponent, hex or spaces. The last value, times
    // ten million after adding the 1601 offset, needs more than 64 bits.
    for (const char* bad : {"", "-1", "+5", "1e9", " 1", "1 ", "0x10", "9999999999999"})
        EXPECT_FALSE(Builder::ParseSourceDateEpoch(bad, &t)) << bad;
}

} // namespace
