/* The heap allocator handed to the LZMA SDK (malloc/free). Include only in translation units
 * that already use the SDK headers (the SDK's Types.h defines True/False). */
#ifndef LAUNCHER_NATIVE_ALLOC_H
#define LAUNCHER_NATIVE_ALLOC_H

#include "Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Shared, stateless; usable as both the small and the big allocator. */
extern ISzAlloc native_alloc;

#ifdef __cplusplus
}
#endif

#endif
