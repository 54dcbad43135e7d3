/*
 * Does its work only with glibc; elsewhere the call does nothing.
 */
#include "platform/core/FreedMemory.h"

#include <malloc.h>

namespace platform {

void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace platform
