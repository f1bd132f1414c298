// X86BranchFilter: makes x86 code compress better, reversibly.
//
// A relative call or jump (opcode E8 or E9) names its target as a distance
// from the next instruction; the same target called from many places gets
// a different distance each time. Encode turns each such distance that lies
// within +-16 MiB (its top byte 00 or FF) into a position counted from the
// start of the block, folded to the same 25-bit range, so that repeated
// calls repeat as bytes; Decode turns them back. Any bytes round-trip
// exactly, code or not: both sides decide by the same bytes. The last four
// bytes of a block are never changed.
#pragma once
#include <cstddef>
#include <cstdint>

class X86BranchFilter {
public:
    // A whole block, in place.
    static void Encode(uint8_t* data, size_t size);
    // Decodes a block as it comes: data holds the block's bytes from
    // `position` on, where an earlier call stopped (0 at the block's
    // start). Returns how many bytes from the start of data are final; the
    // rest (at most 4) must be passed again, with what follows them, at
    // position + that count. last: data runs to the block's end, and every
    // byte is final.
    static size_t Decode(uint8_t* data, size_t size, uint32_t position, bool last);
    // Places per 4096 bytes that Encode would change: x86 code that calls
    // near has tens, text none, other binary data a few.
    static uint32_t BranchDensity(const uint8_t* data, size_t size);
};
