#pragma once
// Real-mode memory of the virtual PC: 1 MiB + 64 KiB, so that every segment:offset
// pair, FFFF:FFFF included, lands inside it and no access made through a FarPtr can
// leave it.
//
// Map:
//   0040:0000  BIOS data area (video mode 49h, columns 4Ah, cursor 50h/51h, shape 60h/61h)
//   1000:0000  heap arena (see heap.h)
//   A000:0000  graphics memory, 64 KiB; the first 64,000 bytes are the 320x200 picture
//   B800:0000  text memory, 80x25 cells of character + attribute (4,000 bytes shown)
//   C000:0000  video ROM: 8x8 font, 8x16 font, VBE mode list
#include <cstdint>

namespace platform {

inline constexpr uint32_t kMemoryBytes = 0x110000;

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr uint32_t Linear() const { return (uint32_t{segment} << 4) + offset; }
  // Pointer arithmetic changes the offset modulo 65,536 and never the segment.
  constexpr FarPtr operator+(uint32_t delta) const {
    return FarPtr{segment, static_cast<uint16_t>(offset + delta)};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

inline constexpr uint16_t kBdaSegment = 0x0040;
inline constexpr uint16_t kBdaVideoMode = 0x49;
inline constexpr uint16_t kBdaColumns = 0x4A;
inline constexpr uint16_t kBdaPageSize = 0x4C;
inline constexpr uint16_t kBdaCursorColumn = 0x50;
inline constexpr uint16_t kBdaCursorRow = 0x51;
inline constexpr uint16_t kBdaCursorEndLine = 0x60;
inline constexpr uint16_t kBdaCursorStartLine = 0x61;
inline constexpr uint16_t kBdaCrtcPort = 0x63;
inline constexpr uint16_t kBdaRowsMinusOne = 0x84;

inline constexpr uint16_t kGraphicsSegment = 0xA000;
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr uint16_t kVideoRomSegment = 0xC000;
inline constexpr uint16_t kRomFont8x8Offset = 0x0100;
inline constexpr uint16_t kRomFont8x16Offset = 0x0900;
inline constexpr uint16_t kRomModeListOffset = 0x1A00;

inline constexpr FarPtr kGraphicsMemory{kGraphicsSegment, 0};
inline constexpr FarPtr kTextMemory{kTextSegment, 0};

// Base of the whole address space. A span [p, p + n) may be touched through
// LinearPtr(p) only when Contiguous(p, n); otherwise it wraps inside its segment.
namespace detail {
alignas(64) inline uint8_t memory[kMemoryBytes];
}  // namespace detail

inline uint8_t* MemoryBase() { return detail::memory; }
inline uint8_t* LinearPtr(FarPtr p) { return detail::memory + p.Linear(); }
constexpr bool Contiguous(FarPtr p, uint32_t count) { return uint32_t{p.offset} + count <= 0x10000; }

inline uint8_t Peek8(FarPtr p) { return detail::memory[p.Linear()]; }
inline void Poke8(FarPtr p, uint8_t value) { detail::memory[p.Linear()] = value; }
uint16_t Peek16(FarPtr p);  // little-endian; the high byte's offset wraps as well
void Poke16(FarPtr p, uint16_t value);
uint32_t Peek32(FarPtr p);

// Bulk moves: one memcpy/memset when the span does not cross the offset wrap.
void CopyIn(FarPtr dst, const void* src, uint32_t count);
void CopyOut(void* dst, FarPtr src, uint32_t count);
void CopyFar(FarPtr dst, FarPtr src, uint32_t count);
void FillFar(FarPtr dst, uint8_t value, uint32_t count);

void ClearMemory();

}  // namespace platform
