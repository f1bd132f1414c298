// CloseLatency: an on-access scanner, stood in for. On many Windows
// machines a scanner inspects every file that was written when its handle
// is closed, and the close returns only after the scan. A program that
// links CloseLatency.cpp has its calls of CloseHandle and WriteFile go
// through stand-ins (their import slots are defined there): once Set is
// called, each close of a handle that was written through waits that long
// first, on whichever thread closes it. The launcher's side and the
// baseline link it alike.
#pragma once
#include <windows.h>

class CloseLatency {
public:
    // Milliseconds that every close of a written file takes from now on;
    // 0 (the start): none, and nothing is kept track of.
    static void Set(DWORD milliseconds);
};
