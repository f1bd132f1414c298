// HostFile on Windows: wide names, _commit.
#include "tools/host/HostFile.h"

#include <io.h>
#include <windows.h>

#include "tools/host/WideText.h"

std::FILE* HostFile::OpenStream(const std::string& path, const char* mode)
{
    std::wstring wide = WideText::FromUtf8(path);
    std::wstring wideMode = WideText::FromUtf8(mode);
    // An empty conversion counts as failure and is never handed to _wfopen.
    if (wide.empty() || wideMode.empty())
        return nullptr;
    return _wfopen(wide.c_str(), wideMode.c_str());
}

bool HostFile::SyncStream(std::FILE* file)
{
    // _commit reaches only the descriptor, so anything still in the stream's buffer must be
    // flushed before this call.
    return _commit(_fileno(file)) == 0;
}

bool HostFile::Remove(const std::string& path)
{
    std::wstring wide = WideText::FromUtf8(path);
    return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

bool HostFile::Rename(const std::string& from, const std::string& to)
{
    std::wstring a = WideText::FromUtf8(from);
    std::wstring b = WideText::FromUtf8(to);
    // MOVEFILE_REPLACE_EXISTING lets an existing target be overwritten, as POSIX rename does;
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
    return !a.empty() && !b.empty() && MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool HostFile::IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}
