#include "payload/X86BranchFilter.h"

namespace {

// An operand that the filter changes: within +-16 MiB, top byte 00 or FF.
bool InRange(const uint8_t* operand)
{
    return operand[3] == 0x00 || operand[3] == 0xFF;
}

bool IsBranch(uint8_t opcode)
{
    return opcode == 0xE8 || opcode == 0xE9;
}

uint32_t Load(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// value modulo 2^25, sign-extended from bit 24: top byte 00 or FF again.
void StoreFolded(uint8_t* p, uint32_t value)
{
    value &= 0x01FFFFFFu;
    if (value & 0x01000000u)
        value |= 0xFF000000u;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// One pass from a scan boundary. At every E8 or E9 the scan steps over the
// four bytes behind it, whether it changes them or not: so no change ever
// reaches a byte that an earlier test looked at, and both sides test the
// same bytes. An operand in range becomes operand + sign * (its block
// position after it), folded; adding and subtracting the same position
// modulo 2^25 are each other's inverse on that range, and a folded value
// is in range again, so Decode changes exactly what Encode changed.
// Returns where the scan stopped: the first byte that needs four more.
template <bool kEncode>
size_t Convert(uint8_t* data, size_t size, uint32_t position)
{
    size_t i = 0;
    for (; i + 5 <= size;) {
        if (!IsBranch(data[i])) {
            ++i;
            continue;
        }
        if (InRange(data + i + 1)) {
            const uint32_t next = position + static_cast<uint32_t>(i + 5);
            const uint32_t operand = Load(data + i + 1);
            StoreFolded(data + i + 1, kEncode ? operand + next : operand - next);
        }
        i += 5;
    }
    return i;
}

} // namespace

void X86BranchFilter::Encode(uint8_t* data, size_t size)
{
    Convert<true>(data, size, 0);
}

size_t X86BranchFilter::Decode(uint8_t* data, size_t size, uint32_t position, bool last)
{
    const size_t stopped = Convert<false>(data, size, position);
    return last ? size : stopped;
}

uint32_t X86BranchFilter::BranchDensity(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    uint64_t hits = 0;
    for (size_t i = 0; i + 5 <= size;) {
        if (!IsBranch(data[i])) {
            ++i;
            continue;
        }
        hits += InRange(data + i + 1) ? 1 : 0;
        i += 5;
    }
    return static_cast<uint32_t>(hits * 4096 / size);
}
