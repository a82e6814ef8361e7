#include "win/Heap.h"

#include <cstdlib>

// Self-contained (no last error, as the system heap sets none), so that a
// module can carry it without the rest of this library.

namespace {
// Any distinct address; the heap is the C library's.
char processHeap;
}  // namespace

HANDLE GetProcessHeap() { return &processHeap; }

void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes) {
  if (heap != &processHeap) return nullptr;
  return (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE heap, DWORD, void* block) {
  if (heap != &processHeap) return FALSE;
  std::free(block);
  return TRUE;
}
