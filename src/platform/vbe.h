#pragma once
// The VESA BIOS extension of the virtual video BIOS (INT 10h AH=4Fh), answered from
// an adapter description that tests may replace.
//   4F00h  controller information at ES:DI: "VESA", version at 04h/05h, OEM string,
//          VideoModePtr at 0Eh/10h, total memory at 12h. 256 bytes (the VBE 1.x
//          block); 512 when the caller put "VBE2" at the block's start.
//   4F01h  mode information, 256 bytes at ES:DI, for the mode in CX; an unknown mode
//          fails with 014Fh and writes nothing.
//   4F03h  the current mode in BX.
// A function fills its block only when its status is 004Fh. Not modelled: every
// other VBE function (no VESA mode is ever switched on), which leaves AX as it was.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bios.h"
#include "platform/memory.h"

namespace platform {

// AX after a VBE call: low byte 4Fh (supported), high byte the result.
inline constexpr uint16_t kVbeSuccess = 0x004F;
inline constexpr uint16_t kVbeFailed = 0x014F;
inline constexpr uint16_t kVbeNotSupported = 0x024F;
inline constexpr uint16_t kVbeInvalidInMode = 0x034F;

inline constexpr uint16_t kVbeModeListEnd = 0xFFFF;

// ModeAttributes bits.
inline constexpr uint16_t kModeSupported = 0x0001;
inline constexpr uint16_t kModeExtendedInfo = 0x0002;
inline constexpr uint16_t kModeColour = 0x0008;
inline constexpr uint16_t kModeGraphics = 0x0010;
// Window attribute bits.
inline constexpr uint8_t kWindowExists = 0x01;
inline constexpr uint8_t kWindowReadable = 0x02;
inline constexpr uint8_t kWindowWritable = 0x04;

// VBE memory models.
inline constexpr uint8_t kMemoryModelPackedPixel = 0x04;
inline constexpr uint8_t kMemoryModelDirectColour = 0x06;

// The fields of one mode information block that the adapter gives; the rest of the
// 256 bytes is zero.
struct VbeModeInfo {
  uint16_t number = 0;
  uint16_t attributes = kModeSupported | kModeExtendedInfo | kModeColour | kModeGraphics;
  uint8_t win_a_attributes = kWindowExists | kWindowReadable | kWindowWritable;
  uint8_t win_b_attributes = 0;
  uint16_t win_granularity_kb = 64;
  uint16_t win_size_kb = 64;
  uint16_t win_a_segment = 0xA000;
  uint16_t win_b_segment = 0;
  uint16_t bytes_per_scan_line = 0;
  uint16_t x_resolution = 0;
  uint16_t y_resolution = 0;
  uint8_t x_char_size = 8;
  uint8_t y_char_size = 16;
  uint8_t planes = 1;
  uint8_t bits_per_pixel = 8;
  uint8_t banks = 1;
  uint8_t memory_model = kMemoryModelPackedPixel;
  uint8_t bank_size_kb = 0;
  uint8_t image_pages = 0;
  // Direct colour modes: mask size and field position of red, green, blue.
  uint8_t red_mask = 0, red_position = 0;
  uint8_t green_mask = 0, green_position = 0;
  uint8_t blue_mask = 0, blue_position = 0;
};

struct VbeAdapter {
  uint8_t version_major = 2;
  uint8_t version_minor = 0;
  // VideoModePtr, and the words written there by SetVbeAdapter (the end marker is
  // one of them, so a list may lack it). A pointer may point anywhere; a caller that
  // wants a list the adapter does not write fills the memory itself.
  FarPtr mode_list_ptr{kVideoRomSegment, kRomModeListOffset};
  std::vector<uint16_t> mode_list;
  std::vector<VbeModeInfo> modes;  // what 4F01h knows, listed or not
  uint16_t total_memory_64kb = 16;
  // BX of 4F03h; none: the BIOS's own video mode (03h or 13h).
  std::optional<uint16_t> current_mode;
  // AX after each function; none: AX left unchanged, as a BIOS without VBE leaves it.
  std::optional<uint16_t> info_status = kVbeSuccess;
  std::optional<uint16_t> mode_info_status = kVbeSuccess;
  std::optional<uint16_t> current_mode_status = kVbeSuccess;
};

// A VBE 2.0 adapter with 1 MiB, its mode list in the video ROM holding, among
// others, a supported 320x200 mode with 8 bits per pixel.
VbeAdapter DefaultVbeAdapter();
inline constexpr uint16_t kDefaultMode320x200x8 = 0x0150;

// Describes `adapter` from now on and writes its mode list at its pointer.
void SetVbeAdapter(const VbeAdapter& adapter);
const VbeAdapter& CurrentVbeAdapter();

void HandleVbe(Registers& regs);
void ResetVbe();  // the default adapter

}  // namespace platform
