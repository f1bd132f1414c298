// RCLzmaDecompress: the transform stage that decodes an LZMA payload
// (payload/LzmaFormat.h) into the archive's bytes.
//
// Each step takes at most one piece of raw input and hands out at most
// kStepOutput bytes of archive, the whole output of the step, valid until
// the next step. Input that a step could not use yet (its output was full)
// is kept, and HoldsInput says so: the next step is then made without new
// input. A step that gives nothing asks for more input (WantsInput) unless
// the payload's closing header has come: then the data has ended, and
// input after that header is never looked at.
//
// Each block is decoded on its own into a dictionary of the payload's
// dictionary size, or of the block's unpacked size where that is less;
// the x86 branch filter is undone as the bytes come (holding back at most
// four), and the block's CRC-32 is taken of what comes out. Once a block's
// last byte has been decoded, its every packed byte must have been taken
// and its check must match before the step that holds that byte hands out
// anything.
//
// Memory is bounded by the header: it is checked against the limits of
// LzmaFormat.h before anything is allocated for it, and the stage then
// holds a dictionary of at most kMaxDictionary bytes, the decoder's tables
// (under 32 KiB), one step's output and one piece of input. Every
// allocation goes through the program's allocator.
//
// A failed step hands out nothing, and the stage stays failed: every later
// step fails too. LastFailure() tells why: the data is damaged (a bad
// header, a block that does not decode to exactly its sizes or fails its
// check), or it asks for more than the limits allow.
#pragma once
#include <cstdint>
#include <memory>

#include "payload/RCTransform.h"

class Crc32;

class RCLzmaDecompress : public RCTransform {
public:
    // The most a step hands out: a fraction of the processor's cache.
    static constexpr int32_t kStepOutput = 256 * 1024;

    enum class Failure {
        None,
        Damaged,  // the data is not a sound payload of this kind
        TooLarge, // the header asks for more than the limits of LzmaFormat.h
    };

    RCLzmaDecompress();
    ~RCLzmaDecompress() override;

    // False when already begun; a fresh run otherwise.
    bool Begin() override;
    // False when not begun, for a negative length, or once the data has
    // failed (LastFailure()).
    bool Process(const uint8_t* input, int32_t inputLength, const uint8_t** outData,
                 int32_t* outLength) override;
    // Lets go of the dictionary and the tables. Always true.
    bool End() override;
    bool WantsInput() const override { return wantsInput_; }
    bool HoldsInput() const override { return pendingStart_ < pendingEnd_; }

    Failure LastFailure() const { return failure_; }
    // The payload's dictionary size, once its header has been read (else 0).
    uint32_t DictionarySize() const { return dictionarySize_; }

private:
    struct Decoder;
    enum class Part { Header, BlockHeader, BlockData, Ended };

    // Reads header bytes from the pending input; true once `size` are in.
    bool GatherHeader(int32_t size);
    bool ReadHeader();
    bool ReadBlockHeader();
    // Decodes or copies what the pending input gives, up to `room` bytes of
    // output. False when the data is damaged.
    bool DecodeBlock(int32_t room);
    // Undoes the filter and takes the check of the block's bytes in the
    // output from segment_ on; at the block's end, checks it. False when
    // the check fails.
    bool Settle(bool blockEnd);
    bool Fail(Failure failure);

    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Crc32> crc_;
    std::unique_ptr<uint8_t[]> dictionary_;
    uint32_t dictionaryCapacity_ = 0;

    // One piece of input, and how much of it is taken.
    std::unique_ptr<uint8_t[]> pending_;
    int32_t pendingStart_ = 0;
    int32_t pendingEnd_ = 0;
    int32_t pendingCapacity_ = 0;

    uint8_t header_[13] = {}; // a header's bytes as they come (the larger of the two headers)
    int32_t headerHave_ = 0;
    uint8_t properties_[5] = {};
    uint32_t dictionarySize_ = 0;

    // The block being decoded.
    uint32_t packedLeft_ = 0;
    uint32_t unpackedLeft_ = 0;
    uint32_t check_ = 0;
    uint8_t method_ = 0;
    uint32_t settled_ = 0;   // the block's bytes handed out or ready to be
    int32_t segment_ = 0;    // where in the output the block's unsettled bytes start
    uint8_t carry_[4] = {};  // filtered bytes held back for the next step
    int32_t carried_ = 0;

    Part part_ = Part::Header;
    Failure failure_ = Failure::None;
    bool begun_ = false;
    bool wantsInput_ = false;
};
