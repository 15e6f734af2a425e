#pragma once
// I/O ports of the virtual PC. Modelled:
//   3C6h  DAC pixel mask (read/write)
//   3C7h  DAC read index (write); DAC state (read: 0 = write mode, 3 = read mode)
//   3C8h  DAC write index (read/write)
//   3C9h  DAC data: red, green, blue in turn, 6 bits each; the index moves on
//         after the third component
//   3D4h  CRT controller index; 3D5h  CRT controller data (all 25 registers are
//         stored; the front ends read 0Ah/0Bh cursor shape and 0Eh/0Fh location)
//   3DAh  input status 1: bit 3 vertical retrace, bit 0 display disabled, both
//         from the display clock
// Not modelled: every other port reads FFh and ignores writes.
#include <cstdint>

namespace platform {

inline constexpr uint16_t kPortDacPixelMask = 0x3C6;
inline constexpr uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr uint16_t kPortDacData = 0x3C9;
inline constexpr uint16_t kPortCrtcIndex = 0x3D4;
inline constexpr uint16_t kPortCrtcData = 0x3D5;
inline constexpr uint16_t kPortInputStatus1 = 0x3DA;

inline constexpr uint8_t kStatusRetrace = 0x08;
inline constexpr uint8_t kStatusDisplayDisabled = 0x01;

inline constexpr uint8_t kCrtcCursorStart = 0x0A;
inline constexpr uint8_t kCrtcCursorEnd = 0x0B;
inline constexpr uint8_t kCrtcCursorLocationHigh = 0x0E;
inline constexpr uint8_t kCrtcCursorLocationLow = 0x0F;

uint8_t In8(uint16_t port);
void Out8(uint16_t port, uint8_t value);
// A 16-bit output writes the low byte to port and the high byte to port + 1.
void Out16(uint16_t port, uint16_t value);
// rep outsb: count bytes to one port, without pause.
void OutBlock8(uint16_t port, const uint8_t* data, uint32_t count);

// Test aid: told of every byte written to a port, in order, until the VGA's reset
// (nullptr: nobody).
using PortWriteObserver = void (*)(uint16_t port, uint8_t value);
void ObservePortWrites(PortWriteObserver observer);

}  // namespace platform
