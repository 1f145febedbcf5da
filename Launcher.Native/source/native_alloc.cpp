/*
 * Routes the LZMA SDK's allocation callbacks to malloc and free; a zero-size request gives null
 * without calling malloc.
 */
#include "native_alloc.h"

#include <cstdlib>

namespace {
void* native_alloc_alloc(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void native_alloc_free(void*, void* address) { std::free(address); }
}  // namespace

extern "C" {
ISzAlloc native_alloc = {native_alloc_alloc, native_alloc_free};
}
