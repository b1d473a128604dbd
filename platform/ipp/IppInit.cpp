/*
 * Returns the success code and keeps no state between calls.
 */
#include "platform/ipp/IppInit.h"

namespace platform {

IppStatus ippInit()
{
    return ippStsNoErr;
}

}  // namespace platform
