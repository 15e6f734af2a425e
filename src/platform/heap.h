#pragma once
// The heap: a fixed arena in conventional memory, handed out in exact sizes (no
// rounding, no headers), so MemAvail counts every byte a test expects to be free.
// A block's FarPtr is normalised: offset = linear address mod 16.
#include <cstdint>

#include "platform/memory.h"

namespace platform {

inline constexpr uint32_t kHeapStartLinear = 0x10000;        // segment 1000h
inline constexpr uint32_t kHeapMaxBytes = 0xA0000 - kHeapStartLinear;
inline constexpr uint32_t kDefaultHeapBytes = 512 * 1024;     // 524,288

// Empties the arena and gives it `size_bytes` (at most kHeapMaxBytes).
void ResetHeap(uint32_t size_bytes);

// A request that cannot be met is runtime error 203; a release that does not match
// an allocated block is runtime error 204.
FarPtr GetMem(uint32_t size_bytes);
void FreeMem(FarPtr block, uint32_t size_bytes);
uint32_t MemAvail();  // all free bytes together
uint32_t MaxAvail();  // the largest free block
uint32_t HeapSize();

}  // namespace platform
