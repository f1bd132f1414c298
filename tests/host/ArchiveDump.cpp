/*
 * Reads an installer payload back into its entries for tests. Inflater keeps every byte produced
 * so far in out_ with a read position pos_; Line and Bytes ask Need for enough unread output,
 * which feeds 8192-byte pieces of input through zlib or, when the first byte marks LZMA, through
 * RCLzmaDecompress. Read follows the archive's tags with a stack of folder names: "D" pushes, "U"
 * pops, and a "U" with no folder open ends the archive as read whole.
 */
#include "tests/host/ArchiveDump.h"

#include <cstdlib>
#include <memory>
#include <zlib.h>

#include "payload/LzmaFormat.h"
#include "payload/RCLzmaDecompress.h"

namespace {

class Inflater {
public:
    // raw_ is a reference: the payload must outlive the Inflater. ready_ matters only on the zlib
    // route.
    explicit Inflater(const std::string& raw) : raw_(raw) { ready_ = inflateInit(&zs_) == Z_OK; }
    ~Inflater() { inflateEnd(&zs_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Makes n more inflated bytes available; false when the input ran out
    // or inflate failed (error_ says which). An LZMA payload goes through
    // the launcher's own stage, a piece at a time.
    bool Need(size_t n)
    {
        if (!raw_.empty() && LzmaFormat::IsLzmaPayload(static_cast<uint8_t>(raw_[0])))
            return NeedLzma(n);
        while (out_.size() - pos_ < n) {
            if (!ready_ || offset_ >= raw_.size()) {
                if (error_.empty())
                    error_ = "input ran out";
                return false;
            }
            // pieces_ counts the pieces taken so that an error can name the one it happened in.
            size_t take = raw_.size() - offset_ < 8192 ? raw_.size() - offset_ : 8192;
            zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw_.data() + offset_));
            zs_.avail_in = static_cast<uInt>(take);
            offset_ += take;
            ++pieces_;
            // Each piece is drained through the buffer before more input is taken.
            while (zs_.avail_in > 0) {
                unsigned char buffer[16384];
                zs_.next_out = buffer;
                zs_.avail_out = sizeof buffer;
                int rc = inflate(&zs_, Z_SYNC_FLUSH);
                // Any result but Z_OK, Z_STREAM_END included, stops the reading for good.
                if (rc != Z_OK) {
                    error_ = "inflate result " + std::to_string(rc) + " in piece " + std::to_string(pieces_);
                    ready_ = false;
                    return false;
                }
                out_.append(reinterpret_cast<char*>(buffer), sizeof buffer - zs_.avail_out);
            }
        }
        return true;
    }
    bool NeedLzma(size_t n)
    {
        if (lzma_ == nullptr) {
            lzma_.reset(new RCLzmaDecompress);
            lzma_->Begin();
        }
        while (out_.size() - pos_ < n) {
            size_t take = 0;
            // New input only once the decompressor holds none; otherwise take stays 0 and Process
            // runs on what it holds.
            if (!lzma_->HoldsInput()) {
                if (offset_ >= raw_.size()) {
                    error_ = "input ran out";
                    return false;
                }
                take = raw_.size() - offset_ < 8192 ? raw_.size() - offset_ : 8192;
                ++pieces_;
            }
            const uint8_t* data = nullptr;
            int32_t length = 0;
            if (!lzma_->Process(reinterpret_cast<const uint8_t*>(raw_.data() + offset_), static_cast<int32_t>(take),
                                &data, &length)) {
                error_ = "LZMA step failed in piece " + std::to_string(pieces_);
                return false;
            }
            offset_ += take;
            out_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
            // No output, no wish for input and nothing held: the stream ended before n bytes came.
            if (length == 0 && !lzma_->WantsInput() && !lzma_->HoldsInput()) {
                error_ = "the LZMA payload ended";
                return false;
            }
        }
        return true;
    }
    bool Line(std::string& line)
    {
        for (;;) {
            size_t eol = out_.find_first_of("\r\n", pos_);
            // A line counts only when a byte follows its end, so a CR whose LF has not been
            // produced yet is not taken alone: for unread "F\r" one more byte is asked for first.
            if (eol != std::string::npos && eol + 1 < out_.size()) {
                line = out_.substr(pos_, eol - pos_);
                pos_ = eol + (out_[eol] == '\r' && out_[eol + 1] == '\n' ? 2 : 1);
                return true;
            }
            // All unread bytes plus one: at least one byte more than out_ holds now.
            if (!Need(out_.size() - pos_ + 1)) // one byte more
                return false;
        }
    }
    bool Bytes(size_t n, std::string& bytes)
    {
        if (!Need(n))
            return false;
        bytes = out_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    const std::string& Error() const { return error_; }
    int64_t Pieces() const { return pieces_; }
    uint64_t Left() const { return out_.size() - pos_; }

private:
    const std::string& raw_;
    std::unique_ptr<RCLzmaDecompress> lzma_;
    z_stream zs_{};
    bool ready_ = false;
    size_t offset_ = 0;
    int64_t pieces_ = 0;
    std::string out_;
    size_t pos_ = 0;
    std::string error_;
};

// {"data", "sub"} and "a.ini" give data\sub\a.ini, the archive's own spelling.
std::string Join(const std::vector<std::string>& folders, const std::string& name)
{
    std::string path;
    for (const std::string& f : folders)
        path += f + "\\";
    return path + name;
}

} // namespace

ArchiveDump ArchiveDump::Read(const std::string& payload)
{
    ArchiveDump dump;
    Inflater in(payload);
    std::vector<std::string> folders;
    std::string tag;
    while (in.Line(tag)) {
        if (tag == "U") {
            if (folders.empty()) {
                dump.ok = true;
                dump.piecesRead = in.Pieces();
                dump.trailingOutput = in.Left();
                return dump;
            }
            folders.pop_back();
            continue;
        }
        // Other lines before the first entry, such as "C" and "NUTF-8", are kept; later ones are
        // skipped.
        if (tag != "F" && tag != "D") {
            if (dump.entries.empty())
                dump.firstLines.push_back(tag);
            continue;
        }
        DumpedEntry e;
        std::string name, size, record;
        if (!in.Line(name))
            break;
        e.folder = tag == "D";
        e.path = Join(folders, name);
        if (!e.folder) {
            // The size line is read with atoll: text that is no number gives 0 bytes.
            if (!in.Line(size) || !in.Bytes(static_cast<size_t>(std::atoll(size.c_str())), e.content))
                break;
        }
        // Every entry, file or folder, ends with a record of kSize bytes.
        if (!in.Bytes(FileAttributeRecord::kSize, record))
            break;
        e.record = FileAttributeRecord::Decode(reinterpret_cast<const uint8_t*>(record.data()));
        dump.entries.push_back(e);
        // Pushed after its record, so the entries that follow join under this folder until its
        // "U".
        if (e.folder)
            folders.push_back(name);
    }
    dump.error = in.Error().empty() ? "archive damaged" : in.Error();
    return dump;
}
