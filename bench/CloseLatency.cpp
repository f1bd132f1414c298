#include "bench/CloseLatency.h"

#include <set>

namespace {

DWORD latency = 0;
// The handles written through since their opening, while a latency is set.
CRITICAL_SECTION lock;
std::set<HANDLE>* written = nullptr;

template <typename Fn>
Fn Kernel(const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

BOOL WINAPI WriteThenRemember(HANDLE file, LPCVOID data, DWORD length, LPDWORD done, LPOVERLAPPED overlapped)
{
    using WriteFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    static const WriteFn realWrite = Kernel<WriteFn>("WriteFile");
    if (latency > 0) {
        EnterCriticalSection(&lock);
        written->insert(file);
        LeaveCriticalSection(&lock);
    }
    return realWrite(file, data, length, done, overlapped);
}

BOOL WINAPI ScanThenClose(HANDLE handle)
{
    using CloseFn = BOOL(WINAPI*)(HANDLE);
    static const CloseFn realClose = Kernel<CloseFn>("CloseHandle");
    if (latency > 0) {
        EnterCriticalSection(&lock);
        const bool scanned = written->erase(handle) != 0;
        LeaveCriticalSection(&lock);
        if (scanned)
            Sleep(latency); // the scan of the file, while it is still open
    }
    return realClose(handle);
}

} // namespace

#if defined(_WIN64)
#define QM_CLOSE_SLOT "__imp_CloseHandle"
#define QM_WRITE_SLOT "__imp_WriteFile"
#else
#define QM_CLOSE_SLOT "__imp__CloseHandle@4"
#define QM_WRITE_SLOT "__imp__WriteFile@20"
#endif
extern "C" {
// Every call of CloseHandle and WriteFile in the program goes through these
// slots.
BOOL(WINAPI* qmBenchCloseSlot)(HANDLE) __asm__(QM_CLOSE_SLOT) = ScanThenClose;
BOOL(WINAPI* qmBenchWriteSlot)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) __asm__(QM_WRITE_SLOT) =
    WriteThenRemember;
}

void CloseLatency::Set(DWORD milliseconds)
{
    if (written == nullptr) {
        InitializeCriticalSection(&lock);
        written = new std::set<HANDLE>;
    }
    latency = milliseconds;
}
