// A FILETIME counts 100-ns ticks from 1601-01-01; POSIX times count seconds
// from 1970-01-01. The two facts that every conversion between them needs.
#pragma once
#include <cstdint>

// 1601-01-01 to 1970-01-01, in seconds.
constexpr int64_t kEpochGapSeconds = 11644473600LL;
// FILETIME ticks in a second.
constexpr int64_t kTicksPerSecond = 10000000LL;
