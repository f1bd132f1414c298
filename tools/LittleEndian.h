// LittleEndian: reading and writing the little-endian numbers of Windows
// file formats (PE images, resources, icon files) in byte vectors. The
// caller checks the bounds: these read and write exactly 2 or 4 bytes at
// the position given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace LittleEndian {

inline uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void Append16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Append32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Zeros up to the next multiple of `alignment` (a power of two).
inline void PadTo(std::vector<uint8_t>& b, size_t alignment)
{
    while (b.size() % alignment != 0)
        b.push_back(0);
}

} // namespace LittleEndian
