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
        // The trees may hold NUL characters: the whole text, not up to the first of them.
        std::fprintf(stderr, "round trip failed: ");
        std::fwrite(fault.data(), 1, fault.size(), stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
    return 0;
}
