#include "payload/LzmaPacker.h"

#include <cstring>
#include <thread>

#include "LzmaEnc.h"
#include "payload/Crc32.h"
#include "payload/LzmaFormat.h"
#include "payload/X86BranchFilter.h"

namespace {

void* Allocate(void*, size_t size)
{
    return size == 0 ? nullptr : new uint8_t[size];
}

void Free(void*, void* address)
{
    delete[] static_cast<uint8_t*>(address);
}

ISzAlloc kAllocator = {Allocate, Free};

// lc 3, lp 0, pb 2: the settings that suit both code and text.
constexpr int kLc = 3;
constexpr int kLp = 0;
constexpr int kPb = 2;

// The encoder's settings for a level: from 6, the builder's default, the
// largest dictionary that the stub takes, and searches ever longer.
CLzmaEncProps PropsFor(int level, uint32_t blockSize)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    props.dictSize = LzmaPacker::DictionarySize(level);
    props.lc = kLc;
    props.lp = kLp;
    props.pb = kPb;
    props.writeEndMark = 0;
    props.numThreads = 1;
    props.algo = level >= 3 ? 1 : 0;
    props.btMode = level >= 3 ? 1 : 0;
    props.numHashBytes = 4;
    static const int kNiceLength[10] = {0, 16, 32, 32, 64, 64, 64, 128, 273, 273};
    static const uint32_t kCutValue[10] = {0, 8, 16, 24, 32, 32, 48, 64, 128, 512};
    props.fb = kNiceLength[level];
    props.mc = kCutValue[level];
    // A smaller block needs no larger dictionary than itself: the encoder
    // then takes less memory, and the bytes depend on the block alone.
    props.reduceSize = blockSize;
    return props;
}

} // namespace

// One block: its bytes, and what packing made of them.
struct LzmaPacker::Job {
    std::unique_ptr<uint8_t[]> in;
    uint32_t size = 0;
    int level = 0;
    std::unique_ptr<uint8_t[]> out; // header and packed bytes
    size_t outLength = 0;
    uint8_t method = LzmaFormat::kStored;
    bool ok = false;
    std::thread thread;

    void Run();
};

void LzmaPacker::Job::Run()
{
    // The check is of the bytes as the reader gets them back.
    std::unique_ptr<Crc32> crc(new Crc32);
    crc->Update(in.get(), size);
    const uint32_t check = crc->Value();
    out.reset(new uint8_t[LzmaFormat::kBlockHeaderSize + static_cast<size_t>(size)]);
    uint8_t* packed = out.get() + LzmaFormat::kBlockHeaderSize;
    // Level 0 stores every block (content that is compressed already).
    method = level == 0                                                       ? LzmaFormat::kStored
             : X86BranchFilter::BranchDensity(in.get(), size) >= kCodeDensity ? LzmaFormat::kLzmaX86
                                                                              : LzmaFormat::kLzma;
    if (method == LzmaFormat::kLzmaX86)
        X86BranchFilter::Encode(in.get(), size);
    // Room for one byte less than the block: what does not fit is stored.
    SizeT packedLength = size > 0 ? size - 1 : 0;
    CLzmaEncHandle encoder = method == LzmaFormat::kStored ? nullptr : LzmaEnc_Create(&kAllocator);
    SRes rc = method == LzmaFormat::kStored ? SZ_ERROR_OUTPUT_EOF : SZ_ERROR_MEM;
    if (encoder != nullptr) {
        CLzmaEncProps props = PropsFor(level, size);
        rc = LzmaEnc_SetProps(encoder, &props);
        if (rc == SZ_OK)
            rc = LzmaEnc_MemEncode(encoder, packed, &packedLength, in.get(), size, 0, nullptr, &kAllocator,
                                   &kAllocator);
        LzmaEnc_Destroy(encoder, &kAllocator, &kAllocator);
    }
    if (rc == SZ_ERROR_OUTPUT_EOF || (rc == SZ_OK && packedLength >= size)) {
        if (method == LzmaFormat::kLzmaX86)
            X86BranchFilter::Decode(in.get(), size, 0, true);
        method = LzmaFormat::kStored;
        std::memcpy(packed, in.get(), size);
        packedLength = size;
    } else if (rc != SZ_OK) {
        return; // the encoder failed: ok stays false
    }
    LzmaFormat::WriteLe32(out.get(), static_cast<uint32_t>(packedLength));
    LzmaFormat::WriteLe32(out.get() + 4, size);
    LzmaFormat::WriteLe32(out.get() + 8, check);
    out[12] = method;
    outLength = LzmaFormat::kBlockHeaderSize + packedLength;
    in.reset();
    ok = true;
}

LzmaPacker::LzmaPacker(Sink& sink, int level, int threads)
    : sink_(sink), level_(level), threads_(Threads(threads)), blockSize_(BlockSize(level)),
      jobs_(new std::unique_ptr<Job>[static_cast<size_t>(threads_)])
{
    failed_ = level < 0 || level > 9;
}

LzmaPacker::~LzmaPacker()
{
    // Threads still running are waited for; what they made is dropped.
    for (int i = 0; i < threads_; ++i) {
        if (jobs_[i] != nullptr && jobs_[i]->thread.joinable())
            jobs_[i]->thread.join();
    }
}

uint32_t LzmaPacker::DictionarySize(int level)
{
    // In MiB; from level 6 on, the most that the stub takes.
    static const uint32_t kMiB[10] = {1, 1, 2, 4, 8, 16, 64, 64, 64, 64};
    static_assert(64u << 20 == LzmaFormat::kMaxDictionary, "the largest dictionary is the stub's limit");
    return kMiB[level < 0 ? 0 : level > 9 ? 9 : level] << 20;
}

uint32_t LzmaPacker::BlockSize(int level)
{
    return kBlockDictionaries * DictionarySize(level);
}

uint8_t LzmaPacker::PropertiesByte()
{
    return static_cast<uint8_t>((kPb * 5 + kLp) * 9 + kLc);
}

int LzmaPacker::Threads(int asked)
{
    // A block's encoder takes some 12 times its dictionary: in a 32-bit
    // process only one fits beside the blocks.
    if (sizeof(void*) < 8)
        return 1;
    return asked < 1 ? 1 : asked;
}

bool LzmaPacker::Emit(const uint8_t* data, size_t length)
{
    if (!sink_.Put(data, length)) {
        failed_ = true;
        return false;
    }
    written_ += length;
    return true;
}

bool LzmaPacker::WriteHeader()
{
    if (headerWritten_)
        return true;
    headerWritten_ = true;
    uint8_t header[LzmaFormat::kHeaderSize];
    std::memcpy(header, LzmaFormat::kMagic, LzmaFormat::kMagicSize);
    header[LzmaFormat::kMagicSize] = PropertiesByte();
    LzmaFormat::WriteLe32(header + LzmaFormat::kMagicSize + 1, DictionarySize(level_));
    return Emit(header, sizeof header);
}

bool LzmaPacker::Drain()
{
    std::unique_ptr<Job> job = std::move(jobs_[first_]);
    first_ = (first_ + 1) % threads_;
    --running_;
    job->thread.join();
    if (!job->ok) {
        failed_ = true;
        return false;
    }
    if (job->method == LzmaFormat::kLzmaX86)
        ++filtered_;
    if (job->method == LzmaFormat::kStored)
        ++stored_;
    return Emit(job->out.get(), job->outLength);
}

bool LzmaPacker::Submit()
{
    if (gathered_ == 0)
        return true;
    if (running_ == threads_ && !Drain())
        return false;
    std::unique_ptr<Job> job(new Job);
    job->in = std::move(gathering_);
    job->size = gathered_;
    job->level = level_;
    gathered_ = 0;
    Job* j = job.get();
    j->thread = std::thread([j] { j->Run(); });
    jobs_[(first_ + running_) % threads_] = std::move(job);
    ++running_;
    return true;
}

bool LzmaPacker::Put(const uint8_t* data, size_t length)
{
    if (failed_ || finished_ || (data == nullptr && length > 0)) {
        failed_ = true;
        return false;
    }
    if (!WriteHeader())
        return false;
    while (length > 0) {
        if (gathering_ == nullptr)
            gathering_.reset(new uint8_t[blockSize_]);
        size_t room = blockSize_ - gathered_;
        size_t take = length < room ? length : room;
        std::memcpy(gathering_.get() + gathered_, data, take);
        gathered_ += static_cast<uint32_t>(take);
        data += take;
        length -= take;
        if (gathered_ == blockSize_ && !Submit())
            return false;
    }
    return true;
}

bool LzmaPacker::Finish()
{
    if (failed_ || finished_)
        return false;
    finished_ = true;
    if (!WriteHeader() || !Submit())
        return false;
    while (running_ > 0) {
        if (!Drain())
            return false;
    }
    uint8_t closing[LzmaFormat::kBlockHeaderSize] = {};
    return Emit(closing, sizeof closing);
}
