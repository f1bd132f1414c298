// BuilderExit: what qm-build ends with, whichever action it took (--help
// lists them for users).
#pragma once

namespace BuilderExit {
enum Status {
    kSuccess = 0,  // written, or found sound, or unpacked sound
    kFailure = 1,  // input refused, writing failed, or the installer is damaged
    kUsage = 2,    // the command line is wrong
    kUnchecked = 3 // read whole, but some files have no check line to check them by
};
} // namespace BuilderExit
