// LZMA payloads: the branch filter, and payloads of both kinds made by
// PayloadWriter read back as extraction reads them (RCFile, the stage that
// the first byte chooses, the record loop), sound or damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "payload/ArchiveReader.h"
#include "payload/LzmaFormat.h"
#include "payload/PayloadStage.h"
#include "payload/RCFile.h"
#include "payload/X86BranchFilter.h"
#include "tests/shared/StringSink.h"
#include "tests/shared/TestArchive.h"
#include "tests/shared/TestBytes.h"
#include "tests/shared/TestFolder.h"

using testkit::Record;

namespace {

using Result = ArchiveReader::Result;
using Compression = PayloadWriter::Compression;

// What the record loop asked for, one line per entry, with the content.
class CollectingSink : public ArchiveSink {
public:
    void BetweenRecords() override {}
    bool CreateFolder(const char* path) override
    {
        lines.push_back(std::string("D ") + path);
        return true;
    }
    void ApplyFolder(const char*, const FileAttributeRecord&) override {}
    bool OpenFile(const char* path) override
    {
        lines.push_back(std::string("F ") + path);
        return true;
    }
    int32_t WriteFile(const uint8_t* data, int32_t length) override
    {
        lines.back().append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    bool CloseFile() override { return true; }
    bool ApplyFile(const char*, const FileAttributeRecord& r) override
    {
        lines.push_back("attributes " + std::to_string(r.attributes) + " " + std::to_string(r.lastWriteTime));
        return true;
    }
    void NamesAreUtf8() override { lines.push_back("UTF-8"); }

    std::vector<std::string> lines;
};

// A payload of either kind, ended as the builder ends it (padded to whole
// pieces; for LZMA that closes it).
std::string Make(Compression kind, const std::function<void(PayloadWriter&)>& write, int level = 6, int threads = 1)
{
    StringSink sink;
    PayloadWriter writer(sink, level, kind, threads);
    write(writer);
    writer.PadToPiece(8192);
    return writer.Failed() ? std::string() : sink.bytes;
}

struct Read {
    Result result;
    uint32_t checked = 0;
    std::vector<std::string> lines;
    RCLzmaDecompress::Failure failure = RCLzmaDecompress::Failure::None;
};

// Behind a few bytes of stub, with `after` behind the payload (a
// signature, say), read as extraction reads it.
Read ReadBack(const std::string& payload, const std::string& after = std::string())
{
    TestFolder folder("lzma-payload");
    const std::string stub = "MZ-stub";
    EXPECT_TRUE(folder.WriteFile("combined.bin", stub + payload + after));
    const std::string path = folder.Join("combined.bin");
    RCFile reader;
    PayloadStage stage;
    EXPECT_TRUE(reader.Open(path.c_str(), RCFile::kRead));
    EXPECT_TRUE(stage.Choose(reader, static_cast<int32_t>(stub.size())));
    reader.SetInputTransform(&stage.Stage());
    CollectingSink sink;
    Read r;
    r.result = ArchiveReader::Read(reader, "C:\\w", sink, &r.checked);
    reader.SetInputTransform(nullptr);
    r.lines = sink.lines;
    r.failure = stage.Lzma().LastFailure();
    return r;
}

// The archive that every kind must carry alike: names in Shift-JIS, an
// empty folder, an empty file, attributes and times, check lines, and
// content of several kinds and sizes.
void Tree(PayloadWriter& w)
{
    w.File("setup.exe", "MZ\x90", 3, Record(0x20, 1));
    w.Folder(testkit::kSoft.c_str(), Record(0x10, 2));
    w.File((testkit::kHyo + ".ini").c_str(), "", 0, Record(0x21, 3));
    w.Folder("empty", Record(0x12, 4));
    w.Up();
    const std::string noise = NoiseBytes(300000, 7);
    w.File("noise.bin", noise.data(), static_cast<int64_t>(noise.size()), Record(0x20, 5));
    w.Up();
    const std::string text = NoiseBytes(200000, 8, true);
    w.File("text.txt", text.data(), static_cast<int64_t>(text.size()), Record(0x01, 6));
    w.Up();
}

// x86-like code: calls to a few targets from many places, between noise.
std::string CodeBytes(size_t length)
{
    std::string code = NoiseBytes(length, 11);
    for (size_t i = 0; i + 5 <= length; i += 23) {
        const uint32_t target = static_cast<uint32_t>((i / 4096) * 64);
        const uint32_t distance = target - static_cast<uint32_t>(i + 5);
        code[i] = '\xE8';
        for (int k = 0; k < 4; ++k)
            code[i + 1 + k] = static_cast<char>(distance >> (8 * k));
    }
    return code;
}

} // namespace

// Any bytes come back exactly, whole or in pieces cut anywhere; code
// becomes more alike, and compresses better for it.
TEST(X86BranchFilter, RoundTripsAnyBytesWholeOrInPieces)
{
    const std::string cases[] = {CodeBytes(50000), NoiseBytes(50000, 3), std::string(1000, '\xE8'),
                                 std::string("\xE8\x00\x00\x00"), std::string()};
    for (const std::string& original : cases) {
        std::string encoded = original;
        X86BranchFilter::Encode(reinterpret_cast<uint8_t*>(&encoded[0]), encoded.size());
        for (size_t cut : {size_t{1}, size_t{5}, size_t{7}, size_t{4096}, original.size() + 1}) {
            SCOPED_TRACE("pieces of " + std::to_string(cut) + " bytes, " + std::to_string(original.size()) + " in all");
            // As the stage decodes: what is not final comes again with the next piece.
            std::string decoded, held;
            uint32_t position = 0;
            for (size_t at = 0; at < encoded.size() || !held.empty();) {
                const size_t take = std::min(cut, encoded.size() - at);
                std::string piece = held + encoded.substr(at, take);
                at += take;
                const bool last = at == encoded.size();
                const size_t final = X86BranchFilter::Decode(reinterpret_cast<uint8_t*>(&piece[0]), piece.size(),
                                                             position, last);
                ASSERT_LE(piece.size() - final, 4u);
                decoded += piece.substr(0, final);
                held = piece.substr(final);
                position += static_cast<uint32_t>(final);
                if (last)
                    break;
            }
            EXPECT_TRUE(decoded == original);
        }
    }
    const std::string code = CodeBytes(40000);
    EXPECT_GE(X86BranchFilter::BranchDensity(reinterpret_cast<const uint8_t*>(code.data()), code.size()), 100u);
    const std::string text = NoiseBytes(40000, 2, true);
    EXPECT_EQ(X86BranchFilter::BranchDensity(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0u);
}

// The same archive in both kinds and at several levels reads back the same:
// every name, folder, attribute, time and byte, every file checked.
TEST(LzmaPayload, BothKindsCarryTheSameArchive)
{
    const std::string zlib = Make(Compression::Zlib, Tree);
    ASSERT_FALSE(zlib.empty());
    const Read expected = ReadBack(zlib);
    ASSERT_EQ(expected.result, Result::Complete);
    EXPECT_EQ(expected.checked, 4u);
    struct Case {
        const char* what;
        Compression kind;
        int level;
    } cases[] = {
        {"zlib, stored", Compression::Zlib, 0},
        {"LZMA, stored", Compression::Lzma, 0},
        {"LZMA, level 1", Compression::Lzma, 1},
        {"LZMA, the default level", Compression::Lzma, 6},
        {"LZMA, level 9", Compression::Lzma, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string payload = Make(c.kind, Tree, c.level);
        ASSERT_FALSE(payload.empty());
        EXPECT_EQ(payload.size() % 8192, 0u);
        EXPECT_EQ(payload.compare(0, 4, "QMLZ") == 0, c.kind == Compression::Lzma);
        const Read r = ReadBack(payload);
        EXPECT_EQ(r.result, Result::Complete);
        EXPECT_EQ(r.checked, expected.checked);
        EXPECT_TRUE(r.lines == expected.lines);
    }
}

// Blocks packed on any number of threads are the same bytes; a payload of
// several blocks, code among them, reads back whole, and a signature after
// it is never read.
TEST(LzmaPayload, ThreadsChangeNoByteAndBlocksJoin)
{
    const std::string code = CodeBytes(2u << 20);
    const std::string noise = NoiseBytes(2u << 20, 9);
    const std::string text = NoiseBytes(1u << 20, 10, true);
    auto write = [&](PayloadWriter& w) {
        w.File("setup.exe", code.data(), static_cast<int64_t>(code.size()), Record(0x20));
        w.File("noise.bin", noise.data(), static_cast<int64_t>(noise.size()), Record(0x20));
        w.File("text.txt", text.data(), static_cast<int64_t>(text.size()), Record(0x20));
        w.Up();
    };
    // Level 1: blocks of 4 MiB, so that these 5 MiB make two.
    ASSERT_EQ(LzmaPacker::BlockSize(1), 4u << 20);
    const std::string one = Make(Compression::Lzma, write, 1, 1);
    const std::string three = Make(Compression::Lzma, write, 1, 3);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == three);
    const Read r = ReadBack(one, std::string(3000, '\xAB'));
    EXPECT_EQ(r.result, Result::Complete);
    EXPECT_EQ(r.checked, 3u);
    ASSERT_EQ(r.lines.size(), 6u);
    EXPECT_TRUE(r.lines[0] == "F C:\\w\\setup.exe" + code);
    EXPECT_TRUE(r.lines[2] == "F C:\\w\\noise.bin" + noise);
    EXPECT_TRUE(r.lines[4] == "F C:\\w\\text.txt" + text);
}

// Damage of every kind is damage: never a crash, never Complete, and what
// asks for more than the limits is told apart.
TEST(LzmaPayload, DamageIsRefused)
{
    const std::string code = CodeBytes(200000);
    const std::string sound = Make(Compression::Lzma, [&](PayloadWriter& w) {
        w.File("setup.exe", code.data(), static_cast<int64_t>(code.size()), Record(0x20));
        w.File("b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 30, Record(0x20));
        w.Up();
    });
    ASSERT_FALSE(sound.empty());
    ASSERT_EQ(ReadBack(sound).result, Result::Complete);
    const size_t firstBlock = LzmaFormat::kHeaderSize;
    const size_t data = firstBlock + LzmaFormat::kBlockHeaderSize;
    const uint32_t packed = LzmaFormat::ReadLe32(reinterpret_cast<const uint8_t*>(sound.data() + firstBlock));
    auto with = [&](size_t at, const std::string& bytes) {
        std::string s = sound;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    auto flipped = [&](size_t at) {
        std::string s = sound;
        s[at] = static_cast<char>(s[at] ^ 0x04);
        return s;
    };
    auto le32 = [](uint32_t v) {
        std::string s(4, '\0');
        LzmaFormat::WriteLe32(reinterpret_cast<uint8_t*>(&s[0]), v);
        return s;
    };
    using F = RCLzmaDecompress::Failure;
    struct Case {
        const char* what;
        std::string payload;
        F failure; // None: the record loop finds the damage
    } cases[] = {
        {"only the magic", "QMLZ", F::None},
        {"an empty payload", std::string(), F::None},
        {"cut in the header", sound.substr(0, 7), F::None},
        {"cut in the block header", sound.substr(0, firstBlock + 6), F::None},
        {"cut in the packed data", sound.substr(0, data + packed / 2), F::None},
        {"cut one byte before the block ends", sound.substr(0, data + packed - 1), F::None},
        {"a wrong magic", with(0, "QMLY"), F::Damaged},
        {"lc/lp/pb out of range", with(4, "\xE1"), F::Damaged},
        {"lc + lp over 4", with(4, std::string(1, static_cast<char>(3 + 9 * 2))), F::TooLarge},
        {"a dictionary past the limit", with(5, le32(LzmaFormat::kMaxDictionary + 1)), F::TooLarge},
        {"packed larger than unpacked", with(firstBlock, le32(0x7FFFFFFF)), F::Damaged},
        {"an unknown method", with(firstBlock + 12, "\x07"), F::Damaged},
        {"a stored block whose sizes differ", with(firstBlock + 12, std::string(1, '\0')), F::Damaged},
        {"a wrong check", flipped(firstBlock + 9), F::Damaged},
        {"a wrong unpacked size", with(firstBlock + 4, le32(200000)), F::Damaged},
        {"a bit flipped early in the data", flipped(data + 10), F::Damaged},
        {"a bit flipped in the middle of the data", flipped(data + packed / 2), F::Damaged},
        {"garbage in place of the block", with(data, NoiseBytes(packed, 5)), F::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = ReadBack(c.payload);
        EXPECT_NE(r.result, Result::Complete);
        if (c.failure != F::None)
            EXPECT_EQ(r.failure, c.failure);
    }
}
