// Counted: a number with its noun, "1 file", "2 files", for the builder's
// one-line reports.
#pragma once
#include <cstdint>
#include <string>

// `one`: the singular of a noun whose plural adds "s" (file, folder).
inline std::string Counted(uint64_t n, const char* one)
{
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}
