// libFuzzer entry of one reader; the work is in the shared harness (fuzz/harness/FuzzHarness.h).
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    vandra::fuzz::fuzzVarFile(data, size);
    return 0;
}
