// LzmaPacker: packs a payload archive's bytes as an LZMA payload
// (payload/LzmaFormat.h), the builder's side of RCLzmaDecompress.
//
// The archive's bytes are cut into blocks of BlockSize(level) (the last one
// shorter), each packed on its own with the same LZMA settings: the bytes
// written depend on the level and the archive alone, never on the number
// of threads, which only decides how many blocks are packed at once. A
// block of x86 code (X86BranchFilter::BranchDensity) is filtered first; a
// block that LZMA does not make smaller is stored.
//
// Put takes archive bytes in order; Finish packs what is left and writes
// the closing header. Blocks reach the sink in order. Any failure (the
// sink's, the encoder's) is final: every later call returns false.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class LzmaPacker {
public:
    // A block holds this many dictionaries' worth of archive: large enough
    // that its start, where nothing can be matched yet, costs little; small
    // enough that a payload of a few hundred megabytes has blocks for a few
    // threads.
    static constexpr uint32_t kBlockDictionaries = 4;
    // Branches per 4096 bytes from which a block counts as x86 code: code
    // has tens, text none, compressed data a fraction of one.
    static constexpr uint32_t kCodeDensity = 12;

    class Sink {
    public:
        virtual ~Sink() = default;
        virtual bool Put(const uint8_t* data, size_t length) = 0;
    };

    // level: 1 (fast) to 9 (small), or 0: every block stored; threads:
    // blocks packed at once, at least 1. The header ("QMLZ" and the
    // properties) is written at the first Put or at Finish. A level outside
    // 0 to 9 fails the packer.
    LzmaPacker(Sink& sink, int level, int threads);
    ~LzmaPacker();
    LzmaPacker(const LzmaPacker&) = delete;
    LzmaPacker& operator=(const LzmaPacker&) = delete;

    bool Put(const uint8_t* data, size_t length);
    // Packs the last block, waits for every block and writes the closing
    // header; nothing may be put after it.
    bool Finish();
    bool Failed() const { return failed_; }

    // The settings of a level: the dictionary size that the header names.
    static uint32_t DictionarySize(int level);
    // Every block but the last unpacks to this many bytes.
    static uint32_t BlockSize(int level);
    // Threads used when `asked` are: one in a 32-bit process.
    static int Threads(int asked);
    // The lc/lp/pb byte that every payload of this packer has.
    static uint8_t PropertiesByte();
    // Bytes written to the sink so far, and blocks by method.
    uint64_t Written() const { return written_; }
    uint32_t FilteredBlocks() const { return filtered_; }
    uint32_t StoredBlocks() const { return stored_; }

private:
    struct Job;
    bool Emit(const uint8_t* data, size_t length);
    bool WriteHeader();
    // Starts packing the block being gathered, waiting for the oldest
    // running job first when all threads are busy.
    bool Submit();
    // Waits for the oldest job and writes its block.
    bool Drain();

    Sink& sink_;
    const int level_;
    const int threads_;
    const uint32_t blockSize_;
    std::unique_ptr<uint8_t[]> gathering_; // the block being gathered
    uint32_t gathered_ = 0;
    std::unique_ptr<std::unique_ptr<Job>[]> jobs_; // a ring of threads_ jobs, oldest first
    int first_ = 0;
    int running_ = 0;
    uint64_t written_ = 0;
    uint32_t filtered_ = 0;
    uint32_t stored_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
    bool failed_ = false;
};
