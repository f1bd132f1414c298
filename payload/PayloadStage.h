// PayloadStage: the transform stage that reads a payload, chosen by the
// payload's first byte: "Q" begins an LZMA payload (payload/LzmaFormat.h),
// anything else is read as a zlib stream (RCDecompress), as every payload
// was before LZMA ones. No zlib stream begins with "Q".
#pragma once
#include <cstdint>

#include "payload/RCDecompress.h"
#include "payload/RCLzmaDecompress.h"

class RCFile;

class PayloadStage {
public:
    PayloadStage() : zlib_(RCDecompress::kExtractionChunk) {}

    // Looks at the byte at offset and leaves the file there again. False
    // when the file cannot be positioned there; a payload without even one
    // byte reads as a zlib stream that has ended, which is damage.
    bool Choose(RCFile& file, int32_t offset);
    RCTransform& Stage() { return lzma_ ? static_cast<RCTransform&>(lzmaStage_) : zlib_; }
    bool IsLzma() const { return lzma_; }
    const RCLzmaDecompress& Lzma() const { return lzmaStage_; }

private:
    RCDecompress zlib_;
    RCLzmaDecompress lzmaStage_;
    bool lzma_ = false;
};
