#include "payload/RCLzmaDecompress.h"

#include <cstring>

#include "LzmaDec.h"
#include "payload/Crc32.h"
#include "payload/LzmaFormat.h"
#include "payload/X86BranchFilter.h"

namespace {

// The decoder's tables, from the program's allocator: memory that runs out
// ends there, as everywhere.
void* AllocateTables(void*, size_t size)
{
    return size == 0 ? nullptr : new uint8_t[size];
}

void FreeTables(void*, void* address)
{
    delete[] static_cast<uint8_t*>(address);
}

ISzAlloc Tables()
{
    ISzAlloc tables = {AllocateTables, FreeTables};
    return tables;
}

} // namespace

// The decoder's state, kept out of the header.
struct RCLzmaDecompress::Decoder {
    CLzmaDec state;

    Decoder() { LzmaDec_Construct(&state); }
    ~Decoder()
    {
        ISzAlloc tables = Tables();
        LzmaDec_FreeProbs(&state, &tables);
    }
};

RCLzmaDecompress::RCLzmaDecompress() : RCTransform(0) {}

RCLzmaDecompress::~RCLzmaDecompress()
{
    End();
}

bool RCLzmaDecompress::Begin()
{
    if (begun_)
        return false;
    begun_ = true;
    part_ = Part::Header;
    failure_ = Failure::None;
    headerHave_ = 0;
    dictionarySize_ = 0;
    carried_ = 0;
    pendingStart_ = 0;
    pendingEnd_ = 0;
    wantsInput_ = false;
    return true;
}

bool RCLzmaDecompress::End()
{
    decoder_.reset();
    crc_.reset();
    dictionary_.reset();
    dictionaryCapacity_ = 0;
    pending_.reset();
    pendingCapacity_ = 0;
    pendingStart_ = 0;
    pendingEnd_ = 0;
    ClearOutput();
    wantsInput_ = false;
    begun_ = false;
    return true;
}

bool RCLzmaDecompress::Fail(Failure failure)
{
    failure_ = failure;
    wantsInput_ = false;
    pendingStart_ = pendingEnd_ = 0;
    ResetOutput();
    return false;
}

bool RCLzmaDecompress::GatherHeader(int32_t size)
{
    int32_t take = size - headerHave_;
    const int32_t available = pendingEnd_ - pendingStart_;
    if (take > available)
        take = available;
    std::memcpy(header_ + headerHave_, pending_.get() + pendingStart_, static_cast<size_t>(take));
    headerHave_ += take;
    pendingStart_ += take;
    if (headerHave_ < size)
        return false;
    headerHave_ = 0;
    return true;
}

bool RCLzmaDecompress::ReadHeader()
{
    if (std::memcmp(header_, LzmaFormat::kMagic, LzmaFormat::kMagicSize) != 0)
        return Fail(Failure::Damaged);
    std::memcpy(properties_, header_ + LzmaFormat::kMagicSize, LzmaFormat::kPropertiesSize);
    // The lc/lp/pb byte as LZMA reads it: lc + 9 * (lp + 5 * pb).
    const uint32_t d = properties_[0];
    if (d >= 9 * 5 * 5)
        return Fail(Failure::Damaged);
    dictionarySize_ = LzmaFormat::ReadLe32(properties_ + 1);
    if (static_cast<int32_t>(d % 9 + (d / 9) % 5) > LzmaFormat::kMaxLcPlusLp ||
        dictionarySize_ > LzmaFormat::kMaxDictionary)
        return Fail(Failure::TooLarge);
    decoder_.reset(new Decoder);
    ISzAlloc tables = Tables();
    if (LzmaDec_AllocateProbs(&decoder_->state, properties_, LzmaFormat::kPropertiesSize, &tables) != SZ_OK)
        return Fail(Failure::Damaged); // the properties were checked: never
    crc_.reset(new Crc32);
    part_ = Part::BlockHeader;
    return true;
}

bool RCLzmaDecompress::ReadBlockHeader()
{
    const uint32_t packed = LzmaFormat::ReadLe32(header_);
    const uint32_t unpacked = LzmaFormat::ReadLe32(header_ + 4);
    const uint32_t check = LzmaFormat::ReadLe32(header_ + 8);
    const uint8_t method = header_[12];
    if (packed == 0 && unpacked == 0 && check == 0 && method == 0) {
        part_ = Part::Ended; // the closing header: nothing after it is read
        pendingStart_ = pendingEnd_ = 0;
        return true;
    }
    const bool stored = method == LzmaFormat::kStored;
    const bool lzma = method == LzmaFormat::kLzma || method == LzmaFormat::kLzmaX86;
    // An empty block, an unknown method, or packed bytes that a builder
    // would have stored instead.
    if (unpacked == 0 || (!stored && !lzma) || packed == 0 || packed > unpacked || (stored && packed != unpacked))
        return Fail(Failure::Damaged);
    if (lzma) {
        // The dictionary: the payload's size, or the block's where that is
        // less (the decoder never reaches back past the block's start), at
        // least LZMA's smallest. It grows only for a larger block.
        uint32_t size = dictionarySize_ < unpacked ? dictionarySize_ : unpacked;
        if (size < LzmaFormat::kMinDictionary)
            size = LzmaFormat::kMinDictionary;
        if (size > dictionaryCapacity_) {
            dictionary_.reset(); // the old one goes before the new one comes
            dictionary_.reset(new uint8_t[size]);
            dictionaryCapacity_ = size;
        }
        CLzmaDec& state = decoder_->state;
        state.dic = dictionary_.get();
        state.dicBufSize = size;
        LzmaDec_Init(&state);
    }
    packedLeft_ = packed;
    unpackedLeft_ = unpacked;
    check_ = check;
    method_ = method;
    settled_ = 0;
    crc_->Reset();
    part_ = Part::BlockData;
    return true;
}

bool RCLzmaDecompress::DecodeBlock(int32_t room)
{
    const int32_t available = pendingEnd_ - pendingStart_;
    uint32_t input = packedLeft_ < static_cast<uint32_t>(available) ? packedLeft_ : static_cast<uint32_t>(available);
    uint32_t output = unpackedLeft_ < static_cast<uint32_t>(room) ? unpackedLeft_ : static_cast<uint32_t>(room);
    const uint8_t* from = pending_.get() + pendingStart_;
    if (method_ == LzmaFormat::kStored) {
        const uint32_t n = input < output ? input : output;
        uint8_t* to = ReserveOutput(static_cast<int32_t>(n));
        if (to == nullptr)
            return Fail(Failure::Damaged); // never: a step holds at most kStepOutput bytes
        std::memcpy(to, from, n);
        CommitOutput(static_cast<int32_t>(n));
        pendingStart_ += static_cast<int32_t>(n);
        packedLeft_ -= n;
        unpackedLeft_ -= n;
        return true;
    }
    CLzmaDec& state = decoder_->state;
    // The dictionary is a ring: full, it starts again at its beginning.
    if (state.dicPos == state.dicBufSize)
        state.dicPos = 0;
    const SizeT start = state.dicPos;
    if (output > state.dicBufSize - start)
        output = static_cast<uint32_t>(state.dicBufSize - start);
    SizeT taken = input;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // Never past the block's end: its unpacked size bounds the output.
    if (LzmaDec_DecodeToDic(&state, start + output, from, &taken, LZMA_FINISH_ANY, &status) != SZ_OK)
        return Fail(Failure::Damaged);
    const uint32_t made = static_cast<uint32_t>(state.dicPos - start);
    uint8_t* to = ReserveOutput(static_cast<int32_t>(made));
    if (to == nullptr)
        return Fail(Failure::Damaged); // never, as above
    std::memcpy(to, state.dic + start, made);
    CommitOutput(static_cast<int32_t>(made));
    pendingStart_ += static_cast<int32_t>(taken);
    packedLeft_ -= static_cast<uint32_t>(taken);
    unpackedLeft_ -= made;
    // An end mark before the block's end, or every packed byte used with
    // output still owed: damage, not a shorter block.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK && unpackedLeft_ != 0)
        return Fail(Failure::Damaged);
    if (packedLeft_ == 0 && unpackedLeft_ != 0 && made == 0 && taken == 0)
        return Fail(Failure::Damaged);
    // The block's last byte is out: its packed bytes must be used up too.
    if (unpackedLeft_ == 0 && packedLeft_ != 0)
        return Fail(Failure::Damaged);
    return true;
}

bool RCLzmaDecompress::Settle(bool blockEnd)
{
    uint8_t* bytes = const_cast<uint8_t*>(OutputData()) + segment_;
    const size_t length = static_cast<size_t>(OutputLength() - segment_);
    size_t final = length;
    if (method_ == LzmaFormat::kLzmaX86)
        final = X86BranchFilter::Decode(bytes, length, settled_, blockEnd);
    crc_->Update(bytes, final);
    settled_ += static_cast<uint32_t>(final);
    // What the filter still needs is held back, out of this step's output.
    carried_ = static_cast<int32_t>(length - final);
    if (carried_ > 0) {
        std::memcpy(carry_, bytes + final, static_cast<size_t>(carried_));
        ResetOutput();
        CommitOutput(segment_ + static_cast<int32_t>(final));
    }
    segment_ = OutputLength();
    if (blockEnd && crc_->Value() != check_)
        return Fail(Failure::Damaged);
    return true;
}

bool RCLzmaDecompress::Process(const uint8_t* input, int32_t inputLength, const uint8_t** outData,
                               int32_t* outLength)
{
    if (outData != nullptr)
        *outData = nullptr;
    if (outLength != nullptr)
        *outLength = 0;
    wantsInput_ = false;
    ResetOutput();
    if (!begun_ || failure_ != Failure::None || inputLength < 0 || (input == nullptr && inputLength > 0))
        return false;

    // The new piece joins what is left of the last (nothing, when the
    // stream waits for HoldsInput to end). After the closing header
    // nothing is kept.
    if (part_ != Part::Ended && inputLength > 0) {
        const int32_t held = pendingEnd_ - pendingStart_;
        if (held + inputLength > pendingCapacity_) {
            std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(held + inputLength)]);
            if (held > 0)
                std::memcpy(grown.get(), pending_.get() + pendingStart_, static_cast<size_t>(held));
            pending_ = std::move(grown);
            pendingCapacity_ = held + inputLength;
        } else if (held > 0 && pendingStart_ > 0) {
            std::memmove(pending_.get(), pending_.get() + pendingStart_, static_cast<size_t>(held));
        }
        pendingStart_ = 0;
        pendingEnd_ = held;
        std::memcpy(pending_.get() + pendingEnd_, input, static_cast<size_t>(inputLength));
        pendingEnd_ += inputLength;
    }

    // The bytes that the filter held back come first.
    segment_ = 0;
    if (carried_ > 0) {
        ReserveOutput(carried_);
        std::memcpy(const_cast<uint8_t*>(OutputData()), carry_, static_cast<size_t>(carried_));
        CommitOutput(carried_);
        carried_ = 0;
    }
    while (part_ != Part::Ended && OutputLength() < kStepOutput) {
        if (part_ == Part::Header) {
            if (!GatherHeader(LzmaFormat::kHeaderSize))
                break;
            if (!ReadHeader())
                return false;
            continue;
        }
        if (part_ == Part::BlockHeader) {
            if (!GatherHeader(LzmaFormat::kBlockHeaderSize))
                break;
            if (!ReadBlockHeader())
                return false;
            continue;
        }
        const int32_t before = OutputLength();
        const int32_t pendingBefore = pendingStart_;
        if (!DecodeBlock(kStepOutput - OutputLength()))
            return false;
        if (unpackedLeft_ == 0) {
            if (!Settle(true))
                return false;
            part_ = Part::BlockHeader;
            continue;
        }
        // No progress: the input is used up (the decoder keeps a few bytes
        // of its own until more come).
        if (OutputLength() == before && pendingStart_ == pendingBefore)
            break;
    }
    if (part_ == Part::BlockData && !Settle(false))
        return false;
    if (pendingStart_ == pendingEnd_)
        pendingStart_ = pendingEnd_ = 0;
    if (OutputLength() == 0) {
        // Nothing yet: more input, unless the payload has ended.
        wantsInput_ = part_ != Part::Ended && pendingStart_ == pendingEnd_;
        return true;
    }
    if (outData != nullptr)
        *outData = OutputData();
    if (outLength != nullptr)
        *outLength = OutputLength();
    return true;
}
