// HostFile's part that is the same on every host: a C stream.
#include "tools/host/HostFile.h"

#include "tools/host/SystemError.h"


HostFile::~HostFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool HostFile::Open(const std::string& path, const char* mode)
{
    // An open stream is closed first; if that close fails, the object is left with no stream and
    // path is not opened.
    if (file_ != nullptr && std::fclose(file_) != 0) {
        file_ = nullptr;
        return false;
    }
    file_ = OpenStream(path, mode);
    return file_ != nullptr;
}

size_t HostFile::Read(void* data, size_t length)
{
    if (file_ == nullptr || length == 0)
        return 0;
    return std::fread(data, 1, length, file_);
}

bool HostFile::Write(const void* data, size_t length)
{
    if (file_ == nullptr)
        return false;
    // A zero-length write succeeds whenever a stream is open.
    return length == 0 || std::fwrite(data, 1, length, file_) == length;
}

bool HostFile::Failed() const
{
    return file_ == nullptr || std::ferror(file_) != 0;
}

bool HostFile::Sync()
{
    return file_ != nullptr && std::fflush(file_) == 0 && SyncStream(file_);
}

bool HostFile::Close()
{
    if (file_ == nullptr)
        return false;
    // The error flag is read before fclose, after which the stream is gone; fclose's own result
    // catches a failed final flush.
    bool ok = std::ferror(file_) == 0;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
}

bool HostFile::ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    HostFile file;
    if (!file.Open(path, "rb")) {
        error = SystemError::Cannot("open", path);
        return false;
    }
    uint8_t buffer[65536];
    // Stops at the first short read: a 65536-byte file takes two reads, the second returning 0;
    // Failed then tells an error from the end of the file.
    for (;;) {
        size_t n = file.Read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < sizeof buffer)
            break;
    }
    if (file.Failed()) {
        error = SystemError::Cannot("read", path);
        return false;
    }
    return true;
}
