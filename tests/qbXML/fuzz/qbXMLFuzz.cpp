// libFuzzer entry: arbitrary bytes to the loader in both encodings, then the tree back out.
#include "FuzzOne.h"
#include "platform/core/CodePage.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    platform::SetAnsiCodePage("CP1250");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qbxmlfuzz::FuzzOne(data, size);
    return 0;
}
