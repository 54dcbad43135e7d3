// libFuzzer entry: arbitrary bytes to the loader in both encodings, then the tree back out; a tree
// that does not come back the same after writing and loading is a finding.
#include "FuzzOne.h"
#include "platform/core/CodePage.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    platform::SetAnsiCodePage("CP1250");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = qbxmlfuzz::FuzzOne(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "round trip failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
