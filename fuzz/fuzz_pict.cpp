// libFuzzer target over the PICT codec; the body and its limits are the codec's line in FuzzTargets.h.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ivrafuzz::fuzzTarget("pict", data, size);
    return 0;
}
