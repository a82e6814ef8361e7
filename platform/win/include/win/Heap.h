// The process heap: blocks that one library allocates and another frees
// (a module's result blocks, which the agent frees).
#pragma once

#include <cstddef>

#include "win/Handles.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// The one heap of the process.
HANDLE GetProcessHeap();
// Null when the heap is not the process heap or memory runs out.
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes);
// A null block is accepted.
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
