// Sha256: the SHA-256 digest (FIPS 180-4) of bytes given in pieces, for the
// line that names what qm-build wrote or verified, so that a pipeline can
// compare it with what it publishes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Add(const uint8_t* data, size_t length);
    // The digest in 64 lower-case hexadecimal digits; the object is spent.
    std::string Hex();

    // The digest of a whole file, or empty (with `error`) when it cannot be
    // read.
    static std::string OfFile(const std::string& path, std::string& error);

private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};
