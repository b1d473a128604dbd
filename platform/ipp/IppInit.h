// Processor dispatch set-up of the signal-processing library. Nothing on this
// platform depends on what it prepares, so it only reports success.
#pragma once

namespace platform {

enum IppStatus : int {
    ippStsNoErr = 0,
};

// Safe to call more than once; always answers ippStsNoErr.
IppStatus ippInit();

}  // namespace platform
