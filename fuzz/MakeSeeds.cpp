// Writes the seed inputs of the streams fuzzer: small valid payloads of both
// kinds (zlib, and LZMA at several levels: stored, packed, filtered as x86
// code, a payload of several blocks), as the builder writes them, and a few
// archives as plain (uncompressed) records.
//   make_fuzz_seeds DIR
#include <cstdio>
#include <string>

#include "payload/LzmaFormat.h"
#include "payload/LzmaPacker.h"
#include "payload/PayloadWriter.h"
#include "support/FileAttributeRecord.h"
#include "tests/shared/StringSink.h"
#include "tests/shared/TestArchive.h"

using testkit::Record;

namespace {

std::string RecordBytes(uint32_t attributes)
{
    uint8_t bytes[FileAttributeRecord::kSize];
    Record(attributes).Encode(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Text-like content that compresses the way text files do, or bytes that
// do not compress at all.
std::string Content(size_t length, bool noise = false)
{
    static const char* const words[] = {"setup ", "data ", "file ", "folder ", "install ", "run\r\n", "0x1F "};
    std::string s;
    uint32_t x = 12345;
    while (s.size() < length) {
        x = x * 1103515245u + 12345u;
        if (noise)
            s += static_cast<char>(x >> 24);
        else
            s += words[(x >> 16) % (sizeof words / sizeof words[0])];
    }
    s.resize(length);
    return s;
}

// Text-like content with a near call (E8 and a distance to one of a few
// targets) every 23 bytes, as dense as program code: LZMA blocks of it are
// packed through the x86 branch filter.
std::string Code(size_t length)
{
    std::string code = Content(length);
    for (size_t i = 0; i + 5 <= length; i += 23) {
        const uint32_t distance = static_cast<uint32_t>((i / 1024) * 64) - static_cast<uint32_t>(i + 5);
        code[i] = '\xE8';
        for (int k = 0; k < 4; ++k)
            code[i + 1 + k] = static_cast<char>(distance >> (8 * k));
    }
    return code;
}

class PackedSink : public LzmaPacker::Sink {
public:
    bool Put(const uint8_t* data, size_t length) override
    {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    std::string bytes;
};

// One block of LZMA payload (its header and packed bytes) that holds
// `archive`, packed at `level`: the payload that LzmaPacker makes of it,
// without the payload's header and closing header. Empty on failure.
std::string LzmaBlock(const std::string& archive, int level)
{
    PackedSink sink;
    LzmaPacker packer(sink, level, 1);
    if (!packer.Put(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()) || !packer.Finish())
        return std::string();
    const size_t framing = LzmaFormat::kHeaderSize + LzmaFormat::kBlockHeaderSize;
    if (sink.bytes.size() <= framing)
        return std::string();
    return sink.bytes.substr(LzmaFormat::kHeaderSize, sink.bytes.size() - framing);
}

// The archive's bytes as they stand: a stored LZMA payload (level 0) of one
// block, unwrapped. Empty on failure.
std::string ArchiveOf(const std::string& storedPayload)
{
    const size_t start = LzmaFormat::kHeaderSize + LzmaFormat::kBlockHeaderSize;
    if (storedPayload.size() < start)
        return std::string();
    const auto* header = reinterpret_cast<const uint8_t*>(storedPayload.data()) + LzmaFormat::kHeaderSize;
    const uint32_t size = LzmaFormat::ReadLe32(header + 4);
    if (header[12] != LzmaFormat::kStored || storedPayload.size() < start + size)
        return std::string();
    return storedPayload.substr(start, size);
}

bool Save(const std::string& dir, const char* name, const std::string& bytes)
{
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    { // the smallest archive
        StringSink s;
        PayloadWriter w(s);
        w.Up();
        ok = Save(dir, "only-up", s.bytes) && ok;
    }
    { // files and a folder, like a small installer
        StringSink s;
        PayloadWriter w(s);
        std::string bmp = Content(5);
        std::string exe = Content(1024);
        w.File("setup.bmp", bmp.data(), 5, Record(0x20));
        w.Folder("data", Record(0x10));
        w.File("a.ini", nullptr, 0, Record(0x20));
        w.Up();
        w.File("lvxrun.exe", exe.data(), 1024, Record(0x20));
        w.Up();
        ok = Save(dir, "small-installer", s.bytes) && ok;
    }
    { // content over several pieces, nested folders, a Shift-JIS name, a skipped line
        StringSink s;
        PayloadWriter w(s);
        std::string big = Content(20000);
        w.Folder("a", Record(0x10));
        w.Folder("b", Record(0x12));
        w.Line("comment");
        w.File("\x83\x5C\x83\x74\x83\x67.txt", big.data(), static_cast<int64_t>(big.size()), Record(0x21));
        w.Up();
        w.Up();
        w.Up();
        ok = Save(dir, "nested", s.bytes) && ok;
    }
    { // names in UTF-8, said by the names line: a folder in Cyrillic, a character beyond U+FFFF
        StringSink s;
        PayloadWriter w(s);
        w.SetUtf8Names(true);
        w.Folder("\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5", Record(0x10));
        w.File("R\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80.txt", "abc", 3, Record(0x20));
        w.Up();
        w.File("\xe4\xb8\xad\xe6\x96\x87.txt", nullptr, 0, Record(0x20));
        w.Up();
        ok = Save(dir, "utf8-names", s.bytes) && ok;
    }
    { // a payload longer than one raw piece of 8192 bytes
        StringSink s;
        PayloadWriter w(s);
        std::string noise = Content(9000, true);
        w.File("noise.bin", noise.data(), static_cast<int64_t>(noise.size()), Record(0x20));
        w.Up();
        ok = Save(dir, "two-raw-pieces", s.bytes) && ok;
    }
    { // lone CR and lone LF line ends, a NUL in a name
        StringSink s;
        PayloadWriter w(s);
        std::string rec = RecordBytes(0x20);
        w.Piece("F\rx\0y\n3\r\nabc", 13);
        w.Piece(rec.data(), rec.size());
        w.Piece("U\n", 2);
        ok = Save(dir, "line-ends", s.bytes) && ok;
    }
    { // LZMA, fast: the small installer
        StringSink s;
        PayloadWriter w(s, 1, PayloadWriter::Compression::Lzma);
        std::string bmp = Content(5);
        std::string exe = Content(1024);
        w.File("setup.bmp", bmp.data(), 5, Record(0x20));
        w.Folder("data", Record(0x10));
        w.File("a.ini", nullptr, 0, Record(0x20));
        w.Up();
        w.File("lvxrun.exe", exe.data(), 1024, Record(0x20));
        w.Up();
        w.PadToPiece(16);
        ok = !w.Failed() && Save(dir, "lzma-small-installer", s.bytes) && ok;
    }
    { // LZMA at the default level: nested folders, a Shift-JIS name, text over several steps' worth of records
        StringSink s;
        PayloadWriter w(s, 6, PayloadWriter::Compression::Lzma);
        std::string big = Content(20000);
        w.Folder("a", Record(0x10));
        w.Folder("b", Record(0x12));
        w.Line("comment");
        w.File("\x83\x5C\x83\x74\x83\x67.txt", big.data(), static_cast<int64_t>(big.size()), Record(0x21));
        w.Up();
        w.Up();
        w.Up();
        w.PadToPiece(16);
        ok = !w.Failed() && Save(dir, "lzma-nested", s.bytes) && ok;
    }
    { // LZMA of x86-like code: the block goes through the branch filter
        StringSink s;
        PayloadWriter w(s, 6, PayloadWriter::Compression::Lzma);
        std::string code = Code(8192);
        w.File("setup.exe", code.data(), static_cast<int64_t>(code.size()), Record(0x20));
        w.Up();
        w.PadToPiece(16);
        ok = !w.Failed() && Save(dir, "lzma-x86-code", s.bytes) && ok;
    }
    { // LZMA stored (level 0), names in UTF-8
        StringSink s;
        PayloadWriter w(s, 0, PayloadWriter::Compression::Lzma);
        w.SetUtf8Names(true);
        w.Folder("\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5", Record(0x10));
        w.File("R\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80.txt", "abc", 3, Record(0x20));
        w.Up();
        w.Up();
        w.PadToPiece(16);
        ok = !w.Failed() && Save(dir, "lzma-stored", s.bytes) && ok;
    }
    { // LZMA in three blocks, one of each method: the archive cut at two
      // places inside records, each part packed on its own (a builder cuts
      // at 4 MiB and more, too large for a seed)
        StringSink s;
        PayloadWriter w(s, 0, PayloadWriter::Compression::Lzma);
        std::string text = Content(3000);
        std::string code = Code(4096);
        w.Folder("bin", Record(0x10));
        w.File("readme.txt", text.data(), static_cast<int64_t>(text.size()), Record(0x20));
        w.File("tool.dll", code.data(), static_cast<int64_t>(code.size()), Record(0x20));
        w.Up();
        w.Up();
        w.PadToPiece(16);
        const std::string archive = ArchiveOf(s.bytes);
        // Stored, then the second half of the text (LZMA), then the code
        // (filtered).
        const size_t codeAt = archive.find("tool.dll");
        const size_t cut2 = codeAt == std::string::npos ? archive.size() : codeAt, cut1 = cut2 / 2;
        const std::string blocks[] = {LzmaBlock(archive.substr(0, cut1), 0),
                                      LzmaBlock(archive.substr(cut1, cut2 - cut1), 1),
                                      LzmaBlock(archive.substr(cut2), 1)};
        std::string payload = s.bytes.substr(0, LzmaFormat::kHeaderSize); // level 0 and 1 share the header
        for (const std::string& block : blocks) {
            ok = !block.empty() && ok;
            payload += block;
        }
        payload.append(LzmaFormat::kBlockHeaderSize, '\0');
        ok = !w.Failed() && codeAt != std::string::npos && Save(dir, "lzma-three-blocks", payload) && ok;
    }
    { // plain records, for reading without the inflate stage
        std::string plain = "D\r\nd\r\n" + RecordBytes(0x10) + "F\r\nf\r\n4\r\nabcd" + RecordBytes(0x20) + "U\r\nU\r\n";
        ok = Save(dir, "plain-records", plain) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
