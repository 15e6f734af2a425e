#pragma once
// Key codes: one byte per key press, its character, or its scan code OR 80h for a
// key without one.
#include <cstdint>

namespace console {

using KeyCode = uint8_t;

inline constexpr KeyCode KeyBackspace = 0x08;
inline constexpr KeyCode KeyTab = 0x09;
inline constexpr KeyCode KeyEnter = 0x0D;
inline constexpr KeyCode KeyEsc = 0x1B;
inline constexpr KeyCode KeySpace = 0x20;
inline constexpr KeyCode KeyF1 = 0x80 | 0x3B;
inline constexpr KeyCode KeyF2 = 0x80 | 0x3C;
inline constexpr KeyCode KeyF3 = 0x80 | 0x3D;
inline constexpr KeyCode KeyF4 = 0x80 | 0x3E;
inline constexpr KeyCode KeyF5 = 0x80 | 0x3F;
inline constexpr KeyCode KeyF6 = 0x80 | 0x40;
inline constexpr KeyCode KeyF7 = 0x80 | 0x41;
inline constexpr KeyCode KeyF8 = 0x80 | 0x42;
inline constexpr KeyCode KeyF9 = 0x80 | 0x43;
inline constexpr KeyCode KeyF10 = 0x80 | 0x44;
inline constexpr KeyCode KeyHome = 0x80 | 0x47;
inline constexpr KeyCode KeyUp = 0x80 | 0x48;
inline constexpr KeyCode KeyPgUp = 0x80 | 0x49;
inline constexpr KeyCode KeyLeft = 0x80 | 0x4B;
inline constexpr KeyCode KeyRight = 0x80 | 0x4D;
inline constexpr KeyCode KeyEnd = 0x80 | 0x4F;
inline constexpr KeyCode KeyDown = 0x80 | 0x50;
inline constexpr KeyCode KeyPgDn = 0x80 | 0x51;
inline constexpr KeyCode KeyIns = 0x80 | 0x52;
inline constexpr KeyCode KeyDel = 0x80 | 0x53;

// True when a key press waits in the BIOS buffer; never waits, leaves it there.
bool KeyPressed();
// Waits for a key press and takes it.
KeyCode ReadKey();

}  // namespace console
