// The LZMA payload's layout and limits, shared by its reader (the stub) and
// its writer (the builder). docs/format.md describes it for other builders.
//
// At PayloadOffset: the four bytes "QMLZ" (no zlib stream begins with 'Q':
// a zlib stream's first byte has 8 in its low four bits), the five LZMA
// property bytes that every block uses (the lc/lp/pb byte, then the
// dictionary size, 32-bit little-endian), then blocks. Each block is a
// 13-byte header and its packed bytes:
//
//   offset 0  packed size, 32-bit little-endian
//   offset 4  unpacked size, 32-bit little-endian
//   offset 8  CRC-32 of the unpacked bytes (payload/Crc32.h), little-endian
//   offset 12 method: kStored, kLzma or kLzmaX86
//
// Every block decodes on its own: a fresh LZMA state and an empty
// dictionary, and the branch filter's positions count from the block's
// start; a builder may pack blocks on as many threads as it likes. The
// unpacked bytes of all blocks, in order, are the archive's records
// (ArchiveFormat.h). A header of 13 zero bytes ends the payload; whatever
// follows it (the padding to a whole piece, a certificate table) is no part
// of it.
#pragma once
#include <cstdint>

namespace LzmaFormat {

constexpr char kMagic[] = "QMLZ";
constexpr int32_t kMagicSize = 4;
constexpr int32_t kPropertiesSize = 5;      // lc/lp/pb byte, dictionary size
constexpr int32_t kHeaderSize = kMagicSize + kPropertiesSize;
constexpr int32_t kBlockHeaderSize = 13;

// Methods of a block.
constexpr uint8_t kStored = 0;   // the packed bytes are the unpacked ones
constexpr uint8_t kLzma = 1;     // raw LZMA data without an end mark
constexpr uint8_t kLzmaX86 = 2;  // the same, then the x86 branch filter undone (X86BranchFilter.h)

// Limits that a reader holds a payload to; beyond them it is refused
// before anything is allocated for it. The dictionary is at most
// kMaxDictionary (a reader keeps that much of the output, or the block's
// whole output where that is less), and lc + lp at most 4 (the property
// tables stay under 32 KiB). A block's packed bytes are never more than its
// unpacked ones (a builder stores what LZMA does not make smaller).
constexpr uint32_t kMaxDictionary = 64u << 20;
// LZMA's own smallest dictionary: a smaller size in the header means this.
constexpr uint32_t kMinDictionary = 4096;
constexpr int32_t kMaxLcPlusLp = 4;

// The first byte that tells this kind from a zlib stream.
constexpr bool IsLzmaPayload(uint8_t firstByte) { return firstByte == static_cast<uint8_t>(kMagic[0]); }

inline uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void WriteLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace LzmaFormat
