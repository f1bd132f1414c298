/*
 * Checks an .ico file's bytes and keeps its images, and builds or parses the group resource that
 * lists them. Read walks the file's directory entry by entry and checks that each image lies
 * behind the directory and inside the file. It then parses the image with ReadPng or ReadBitmap,
 * chosen by IsPng, and refuses the file when the parsed size differs from the directory's. Group
 * writes the kept images_ back out as a group directory, with a running resource identifier in
 * place of each file offset. ReadGroup parses such a directory without touching images_.
 */
#include "tools/IconFile.h"

#include <cstring>

#include "tools/LittleEndian.h"

using LittleEndian::Get16;
using LittleEndian::Get32;

namespace {

constexpr size_t kDirectoryHeader = 6; // reserved, type, count
constexpr size_t kFileEntry = 16;      // in the .ico file
// Same fields as a file entry up to the byte count, but the four-byte file offset shrinks to a
// two-byte identifier: 16 - 4 + 2 = 14.
constexpr size_t kGroupEntry = 14;     // in the group resource: the offset becomes an identifier
constexpr uint16_t kIconType = 1;      // 2 would be a cursor
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kBitmapHeader = 40; // BITMAPINFOHEADER

// PNG stores its numbers big-endian, unlike the little-endian ICO and bitmap fields read with
// Get16 and Get32.
uint32_t GetBig32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A directory's byte for a side: 0 stands for 256.
uint16_t Side(uint8_t b)
{
    // Group's cast of a 256 side to uint8_t writes it back as 0, so this and Group agree both
    // ways.
    return b == 0 ? 256 : b;
}

// A PNG image: its size and depth from the header chunk that must follow
// the signature.
bool ReadPng(const uint8_t* p, size_t size, IconImage& image, std::string& why)
{
    // Signature, then the IHDR chunk: length 13, type, width, height,
    // bit depth, colour type.
    if (size < 8 + 8 + 13 || GetBig32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        why = "its PNG data has no header";
        return false;
    }
    // Offsets after the signature are chunk length at 8, type at 12, width at 16, height at 20,
    // bit depth at 24 and colour type at 25, hence the 29-byte minimum checked above.
    const uint32_t width = GetBig32(p + 16), height = GetBig32(p + 20);
    // Only after this bound do width and height fit uint16_t, so the casts below keep them whole.
    if (width == 0 || height == 0 || width > 256 || height > 256) {
        why = "its PNG image is " + std::to_string(width) + "x" + std::to_string(height) +
              " pixels; an icon image has 1 to 256 on each side";
        return false;
    }
    // Bits per pixel: the depth times the channels of the colour type
    // (grey, -, RGB, palette, grey and alpha, -, RGBA).
    static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    // Example: colour type 6 with depth 8 gives 8 * 4 = 32 bits per pixel; colour type 1 or 5 has
    // 0 channels and is refused, as is any type above 6.
    const uint8_t depth = p[24], colourType = p[25];
    if (colourType > 6 || kChannels[colourType] == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)) {
        why = "its PNG header is damaged";
        return false;
    }
    image.width = static_cast<uint16_t>(width);
    image.height = static_cast<uint16_t>(height);
    image.png = true;
    // A non-zero bit count from the directory wins over the one derived from the PNG header; only
    // a zero there is filled in.
    if (image.bitCount == 0)
        image.bitCount = static_cast<uint16_t>(depth * kChannels[colourType]);
    return true;
}

// A bitmap image: a BITMAPINFOHEADER, the palette, the colour rows and the
// mask rows (the header's height counts both), all within its bytes.
bool ReadBitmap(const uint8_t* p, size_t size, IconImage& image, std::string& why)
{
    // Only a 40-byte header is taken; any other length, or data shorter than it, gets the message
    // that it is neither format, since IsPng has already ruled PNG out.
    if (size < kBitmapHeader || Get32(p) != kBitmapHeader) {
        why = "it is neither a PNG image nor a bitmap";
        return false;
    }
    const int32_t width = static_cast<int32_t>(Get32(p + 4)), height = static_cast<int32_t>(Get32(p + 8));
    const uint16_t planes = Get16(p + 12), bits = Get16(p + 14);
    const uint32_t compression = Get32(p + 16), used = Get32(p + 32);
    // The header's height covers colour rows and mask rows together, so it must be even and its
    // half is the image's height: an icon 48 pixels high has 96 here.
    if (width <= 0 || width > 256 || height <= 0 || height % 2 != 0 || height / 2 > 256) {
        why = "its bitmap header gives a size that no icon image has";
        return false;
    }
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        compression != 0) {
        why = "its bitmap header is damaged (planes, bits per pixel or compression)";
        return false;
    }
    const uint64_t rows = static_cast<uint64_t>(height / 2);
    // Rows are padded to a multiple of four bytes. Example, 48 pixels at 32 bits: colour row (1536
    // + 31) / 32 * 4 = 192 bytes, mask row (48 + 31) / 32 * 4 = 8 bytes, so with no palette 40 +
    // 48 * 200 = 9640 bytes are needed.
    const uint64_t colourRow = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t maskRow = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    // Up to 8 bits per pixel, the palette holds `used` four-byte entries, or 2^bits entries when
    // used is 0: a 4-bit image with used 0 has 64 bytes of palette.
    const uint64_t palette = bits <= 8 ? 4ull * (used != 0 ? used : 1u << bits) : 0;
    if (bits <= 8 && used > (1u << bits)) {
        why = "its bitmap header is damaged (palette size)";
        return false;
    }
    // Every term is 64-bit and bounded by the checks above, so the sum cannot wrap before the
    // comparison.
    if (kBitmapHeader + palette + rows * (colourRow + maskRow) > size) {
        why = "its bitmap is cut short";
        return false;
    }
    image.width = static_cast<uint16_t>(width);
    image.height = static_cast<uint16_t>(rows);
    // As in ReadPng, the directory's planes and bit count are kept when they are non-zero.
    if (image.planes == 0)
        image.planes = planes;
    if (image.bitCount == 0)
        image.bitCount = bits;
    return true;
}

} // namespace

std::string IconImage::Text() const
{
    return std::to_string(width) + "x" + std::to_string(height) +
           (png ? std::string(" PNG") : " " + std::to_string(bitCount) + "-bit");
}

bool IconFile::IsPng(const uint8_t* data, size_t size)
{
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

bool IconFile::Read(const std::vector<uint8_t>& bytes, std::string& error)
{
    // Cleared first, so images from an earlier Read never mix in; a failure partway still leaves
    // the images checked before it in images_.
    images_.clear();
    const uint8_t* p = bytes.data();
    // An icon directory starts with reserved 0 and type 1; type 2 with the same reserved word is
    // told apart only to give a clearer message.
    if (bytes.size() < kDirectoryHeader || Get16(p) != 0 || Get16(p + 2) != kIconType) {
        const bool cursor = bytes.size() >= kDirectoryHeader && Get16(p) == 0 && Get16(p + 2) == 2;
        error = cursor ? "is a cursor, not an icon" : "is not an icon file (no icon directory at its start)";
        return false;
    }
    const size_t count = Get16(p + 4);
    if (count == 0) {
        error = "holds no image";
        return false;
    }
    // At most 65535 entries of 16 bytes each, so this sum cannot overflow. Example: 3 images need
    // 6 + 48 = 54 bytes before any image data.
    const size_t directoryEnd = kDirectoryHeader + kFileEntry * count;
    if (directoryEnd > bytes.size()) {
        error = "is cut short: its directory lists " + std::to_string(count) + " images";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + kDirectoryHeader + kFileEntry * i;
        const std::string named = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        IconImage image;
        image.colorCount = e[2];
        image.planes = Get16(e + 4);
        image.bitCount = Get16(e + 6);
        // Read as 64-bit so that offset + size cannot wrap when both are near 2^32.
        const uint64_t size = Get32(e + 8), offset = Get32(e + 12);
        // Images lie behind the directory and within the file.
        if (size == 0 || offset < directoryEnd || offset + size > bytes.size()) {
            error = "is damaged: " + named + " lies outside the file";
            return false;
        }
        std::string why;
        const uint8_t* data = p + offset;
        // The first bytes decide the parser; data without the PNG signature goes to ReadBitmap and
        // is refused there unless it has a bitmap header.
        const bool read = IsPng(data, static_cast<size_t>(size)) ? ReadPng(data, static_cast<size_t>(size), image, why)
                                                                  : ReadBitmap(data, static_cast<size_t>(size), image, why);
        if (!read) {
            error = "is damaged: " + named + ": " + why;
            return false;
        }
        // Windows chooses an image by the directory's size: it must be the
        // image's own.
        if (Side(e[0]) != image.width || Side(e[1]) != image.height) {
            error = "is damaged: " + named + " is listed as " + std::to_string(Side(e[0])) + "x" +
                    std::to_string(Side(e[1])) + " but is " + std::to_string(image.width) + "x" +
                    std::to_string(image.height);
            return false;
        }
        // Bitmaps take planes from their header; a PNG whose directory entry gives 0 planes gets 1
        // here.
        if (image.planes == 0)
            image.planes = 1;
        // The image's bytes are copied whole, including the PNG signature or the bitmap header.
        image.bytes.assign(data, data + size);
        images_.push_back(std::move(image));
    }
    return true;
}

std::vector<uint8_t> IconFile::Group(uint16_t firstId) const
{
    std::vector<uint8_t> group;
    // Same six-byte header as the file: reserved 0, type 1 and the count, cast to 16 bits.
    LittleEndian::Append16(group, 0);
    LittleEndian::Append16(group, kIconType);
    LittleEndian::Append16(group, static_cast<uint16_t>(images_.size()));
    uint16_t id = firstId;
    for (const IconImage& image : images_) {
        // Each entry is 14 bytes: width, height, colour count, a reserved zero, planes, bit count,
        // byte size, and the resource identifier where the file had its offset.
        group.push_back(static_cast<uint8_t>(image.width)); // 256 becomes 0
        group.push_back(static_cast<uint8_t>(image.height));
        group.push_back(image.colorCount);
        group.push_back(0);
        LittleEndian::Append16(group, image.planes);
        LittleEndian::Append16(group, image.bitCount);
        LittleEndian::Append32(group, static_cast<uint32_t>(image.bytes.size()));
        // Identifiers run firstId, firstId + 1, ... in images_ order, so the caller must number
        // the icon resources the same way.
        LittleEndian::Append16(group, id++);
    }
    return group;
}

bool IconFile::ReadGroup(const std::vector<uint8_t>& group, std::vector<IconImage>& images, std::vector<uint16_t>& ids)
{
    images.clear();
    ids.clear();
    // Only the type word and the length are checked, not the reserved word; the images come back
    // without bytes and with png false.
    if (group.size() < kDirectoryHeader || Get16(group.data() + 2) != kIconType)
        return false;
    const size_t count = Get16(group.data() + 4);
    if (group.size() < kDirectoryHeader + kGroupEntry * count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = group.data() + kDirectoryHeader + kGroupEntry * i;
        IconImage image;
        image.width = Side(e[0]);
        image.height = Side(e[1]);
        image.colorCount = e[2];
        image.planes = Get16(e + 4);
        image.bitCount = Get16(e + 6);
        images.push_back(image);
        // The identifier sits at byte 12, right after the four-byte size, which is not kept.
        ids.push_back(Get16(e + 12));
    }
    return true;
}
