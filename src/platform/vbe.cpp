/*
 * Answers VBE calls from one adapter description, g_vbe.adapter, and from strings in the video
 * ROM. HandleVbe picks a handler by AL. The handler lets Answer set AX from the adapter's status,
 * then either builds its block in a zeroed local array and copies it to ES:DI, or puts the current
 * mode in BX. SetVbeAdapter swaps the description and writes its mode list into memory. ResetVbe
 * has to run before the first call, because the controller block points to the OEM strings that it
 * writes.
 */
#include "platform/vbe.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/display.h"

namespace platform {
namespace {

// Controller information block (4F00h).
constexpr size_t kInfoSignature = 0x00;
constexpr size_t kInfoVersionMinor = 0x04;
constexpr size_t kInfoVersionMajor = 0x05;
constexpr size_t kInfoOemString = 0x06;
constexpr size_t kInfoModeList = 0x0E;
constexpr size_t kInfoTotalMemory = 0x12;
constexpr size_t kInfoOemSoftwareRev = 0x14;  // from here on VBE 2.0 only
constexpr size_t kInfoVendorName = 0x16;
constexpr size_t kInfoProductName = 0x1A;
constexpr size_t kInfoProductRev = 0x1E;
constexpr size_t kInfoBytesVbe1 = 256;
constexpr size_t kInfoBytesVbe2 = 512;

// Mode information block (4F01h).
constexpr size_t kModeAttributes = 0x00;
constexpr size_t kModeWinA = 0x02;
constexpr size_t kModeWinB = 0x03;
constexpr size_t kModeGranularity = 0x04;
constexpr size_t kModeWinSize = 0x06;
constexpr size_t kModeWinASegment = 0x08;
constexpr size_t kModeWinBSegment = 0x0A;
constexpr size_t kModeBytesPerLine = 0x10;
constexpr size_t kModeXResolution = 0x12;
constexpr size_t kModeYResolution = 0x14;
constexpr size_t kModeXCharSize = 0x16;
constexpr size_t kModeYCharSize = 0x17;
constexpr size_t kModePlanes = 0x18;
constexpr size_t kModeBitsPerPixel = 0x19;
constexpr size_t kModeBanks = 0x1A;
constexpr size_t kModeMemoryModel = 0x1B;
constexpr size_t kModeBankSize = 0x1C;
constexpr size_t kModeImagePages = 0x1D;
constexpr size_t kModeReservedOne = 0x1E;  // always 1
constexpr size_t kModeRedMask = 0x1F;      // then red position, green, blue
constexpr size_t kModeInfoBytes = 256;

// The OEM strings sit in the free gap of the video ROM between the 8x16 font and
// the mode list.
constexpr uint16_t kRomOemStringOffset = 0x1900;
// Each string and its closing zero must end before the next offset: the 16 bytes from 1920h hold
// "pcxview" and its zero in 8.
constexpr uint16_t kRomVendorOffset = 0x1920;
constexpr uint16_t kRomProductOffset = 0x1930;
constexpr uint16_t kRomRevisionOffset = 0x1950;
constexpr uint16_t kOemSoftwareRevision = 0x0100;

struct ModeRow {
  uint16_t number;
  uint16_t width, height;
  uint8_t bits_per_pixel;
  // Lines per character cell: 400 lines at 16 and 200 lines at 8 both give 25 text rows.
  uint8_t char_height;
};

// Mode numbers from the VBE 1.2 table of standard modes; 320x200x8 has no standard
// number, so it gets an OEM one, as VBE BIOSes give it.
constexpr ModeRow kDefaultModes[] = {
    {0x0100, 640, 400, 8, 16},
    {0x0101, 640, 480, 8, 16},
    {0x0103, 800, 600, 8, 16},
    {0x0105, 1024, 768, 8, 16},
    {0x010E, 320, 200, 16, 8},
    {kDefaultMode320x200x8, 320, 200, 8, 8},
};

struct VbeState {
  VbeAdapter adapter;
};

// Until SetVbeAdapter or ResetVbe runs, both lists are empty, so a 4F01h call finds no mode and
// answers 014Fh.
VbeState g_vbe = {};

// Stores the low byte first, whatever the host's byte order: 640 (0280h) becomes 80h, 02h.
void PutWord(uint8_t* block, size_t offset, uint16_t value) {
  block[offset] = static_cast<uint8_t>(value);
  block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A far pointer lies in memory as its offset word followed by its segment word, the reverse of the
// order in which FarPtr is initialised.
void PutFar(uint8_t* block, size_t offset, FarPtr p) {
  PutWord(block, offset, p.offset);
  PutWord(block, offset + 2, p.segment);
}

// A string_view carries no terminator, so the closing zero that a guest program looks for is
// written separately, right after the last character.
void PutRomString(uint16_t offset, std::string_view text) {
  CopyIn(FarPtr{kVideoRomSegment, offset}, text.data(), static_cast<uint32_t>(text.size()));
  Poke8(FarPtr{kVideoRomSegment, static_cast<uint16_t>(offset + text.size())}, 0);
}

// Derives the sizes from the table row and leaves the windows, planes and attributes at
// VbeModeInfo's defaults. 320x200 at 16 bits gives 320 * 16 / 8 = 640 bytes a line.
VbeModeInfo DefaultMode(const ModeRow& row, uint16_t total_memory_64kb) {
  VbeModeInfo mode;
  mode.number = row.number;
  mode.x_resolution = row.width;
  mode.y_resolution = row.height;
  mode.bits_per_pixel = row.bits_per_pixel;
  mode.y_char_size = row.char_height;
  mode.bytes_per_scan_line = static_cast<uint16_t>(row.width * row.bits_per_pixel / 8);
  const uint32_t page_bytes = uint32_t{mode.bytes_per_scan_line} * row.height;
  // Stores the number of whole pages less one. With 1 MiB, 320x200x8 gives 1048576 / 64000 = 16,
  // stored as 15, and 1024x768x8 gives 1, stored as 0. The memory must hold at least one page, or
  // the subtraction wraps.
  mode.image_pages = static_cast<uint8_t>(total_memory_64kb * 0x10000u / page_bytes - 1);
  if (row.bits_per_pixel == 16) {  // 5:6:5
    mode.memory_model = kMemoryModelDirectColour;
    // Red takes bits 15 to 11, green 10 to 5 and blue 4 to 0, so blue_position keeps its default
    // of 0.
    mode.red_mask = 5;
    mode.red_position = 11;
    mode.green_mask = 6;
    mode.green_position = 5;
    mode.blue_mask = 5;
  }
  return mode;
}

// Compares the whole number, so a mode passed with flag bits set is not found. The first of two
// equal numbers wins. The pointer leads into the adapter's own vector and must not be kept across
// SetVbeAdapter.
const VbeModeInfo* KnownMode(uint16_t number) {
  for (const VbeModeInfo& mode : g_vbe.adapter.modes) {
    if (mode.number == number) return &mode;
  }
  return nullptr;
}

// Sets AX from the adapter's status for the function; true when the function
// succeeded and should fill its answer.
bool Answer(Registers& r, const std::optional<uint16_t>& status) {
  // No status means AX stays as the caller set it. A failure status does reach AX, but the false
  // result still keeps the handler from writing an answer.
  if (!status) return false;
  r.ax = *status;
  return *status == kVbeSuccess;
}

void FillVbe2Fields(uint8_t* info) {
  PutWord(info, kInfoOemSoftwareRev, kOemSoftwareRevision);
  PutFar(info, kInfoVendorName, FarPtr{kVideoRomSegment, kRomVendorOffset});
  PutFar(info, kInfoProductName, FarPtr{kVideoRomSegment, kRomProductOffset});
  PutFar(info, kInfoProductRev, FarPtr{kVideoRomSegment, kRomRevisionOffset});
}

void ControllerInformation(Registers& r) {
  const VbeAdapter& a = g_vbe.adapter;
  if (!Answer(r, a.info_status)) return;
  const FarPtr block{r.es, r.di};
  // A caller asks for the full VBE 2.0 block by putting "VBE2" where "VESA" goes.
  char request[4];
  // This has to come before the CopyIn below, which overwrites the request with "VESA" in the same
  // place.
  CopyOut(request, block, sizeof request);
  const bool full = a.version_major >= 2 && std::memcmp(request, "VBE2", 4) == 0;
  uint8_t info[kInfoBytesVbe2] = {};
  std::memcpy(info + kInfoSignature, "VESA", 4);
  info[kInfoVersionMinor] = a.version_minor;
  info[kInfoVersionMajor] = a.version_major;
  PutFar(info, kInfoOemString, FarPtr{kVideoRomSegment, kRomOemStringOffset});
  PutFar(info, kInfoModeList, a.mode_list_ptr);
  PutWord(info, kInfoTotalMemory, a.total_memory_64kb);
  if (full) FillVbe2Fields(info);
  // Without the request only 256 bytes go out, so a caller with a VBE 1.x buffer does not have the
  // memory behind it overwritten.
  CopyIn(block, info, full ? kInfoBytesVbe2 : kInfoBytesVbe1);
}

void FillModeWindows(uint8_t* block, const VbeModeInfo& m) {
  PutWord(block, kModeAttributes, m.attributes);
  block[kModeWinA] = m.win_a_attributes;
  block[kModeWinB] = m.win_b_attributes;
  PutWord(block, kModeGranularity, m.win_granularity_kb);
  PutWord(block, kModeWinSize, m.win_size_kb);
  PutWord(block, kModeWinASegment, m.win_a_segment);
  PutWord(block, kModeWinBSegment, m.win_b_segment);
}

void FillModeFormat(uint8_t* block, const VbeModeInfo& m) {
  PutWord(block, kModeBytesPerLine, m.bytes_per_scan_line);
  PutWord(block, kModeXResolution, m.x_resolution);
  PutWord(block, kModeYResolution, m.y_resolution);
  block[kModeXCharSize] = m.x_char_size;
  block[kModeYCharSize] = m.y_char_size;
  block[kModePlanes] = m.planes;
  block[kModeBitsPerPixel] = m.bits_per_pixel;
  block[kModeBanks] = m.banks;
  block[kModeMemoryModel] = m.memory_model;
  block[kModeBankSize] = m.bank_size_kb;
  block[kModeImagePages] = m.image_pages;
  block[kModeReservedOne] = 1;
  // The order is fixed by the block layout: six adjacent bytes from 1Fh to 24h, mask size before
  // position for each colour.
  const uint8_t masks[] = {m.red_mask,   m.red_position,  m.green_mask,
                           m.green_position, m.blue_mask, m.blue_position};
  std::memcpy(block + kModeRedMask, masks, sizeof masks);
}

void ModeInformation(Registers& r) {
  if (!Answer(r, g_vbe.adapter.mode_info_status)) return;
  const VbeModeInfo* mode = KnownMode(r.cx);
  if (mode == nullptr) {
    // Replaces the success code that Answer has just put in AX; ES:DI is left untouched.
    r.ax = kVbeFailed;
    return;
  }
  uint8_t block[kModeInfoBytes] = {};
  FillModeWindows(block, *mode);
  FillModeFormat(block, *mode);
  CopyIn(FarPtr{r.es, r.di}, block, sizeof block);
}

void ReturnCurrentMode(Registers& r) {
  if (!Answer(r, g_vbe.adapter.current_mode_status)) return;
  // The display's own mode is used only when the adapter names none, so a test can report a mode
  // that the display is not in.
  r.bx = g_vbe.adapter.current_mode.value_or(CurrentVideoMode());
}

}  // namespace

VbeAdapter DefaultVbeAdapter() {
  VbeAdapter adapter;
  for (const ModeRow& row : kDefaultModes) {
    // Both lists come from the same row, so each mode the default list offers is also one that
    // 4F01h can describe.
    adapter.modes.push_back(DefaultMode(row, adapter.total_memory_64kb));
    adapter.mode_list.push_back(row.number);
  }
  adapter.mode_list.push_back(kVbeModeListEnd);
  return adapter;
}

void SetVbeAdapter(const VbeAdapter& adapter) {
  g_vbe.adapter = adapter;
  // Word i goes 2 * i bytes past the pointer; in the default list of six modes the end marker
  // lands at byte 12. Only these words are written, so a shorter list without a marker leaves
  // older words readable behind it.
  for (size_t i = 0; i < adapter.mode_list.size(); ++i) {
    Poke16(adapter.mode_list_ptr + static_cast<uint32_t>(2 * i), adapter.mode_list[i]);
  }
}

const VbeAdapter& CurrentVbeAdapter() { return g_vbe.adapter; }

void HandleVbe(Registers& regs) {
  // Only AL is examined here; the caller must already have matched AH=4Fh.
  switch (regs.al()) {
    case 0x00: ControllerInformation(regs); break;
    case 0x01: ModeInformation(regs); break;
    case 0x03: ReturnCurrentMode(regs); break;
    default: break;
  }
}

void ResetVbe() {
  // The strings are not part of the adapter. SetVbeAdapter does not write them, yet the controller
  // block points to them whichever adapter is in force.
  PutRomString(kRomOemStringOffset, "pcxview virtual VGA");
  PutRomString(kRomVendorOffset, "pcxview");
  PutRomString(kRomProductOffset, "Virtual VGA with VBE");
  PutRomString(kRomRevisionOffset, "1.0");
  // Built once: copied onto the adapter in force, whose lists keep their storage,
  // a reset allocates nothing (a fuzzer resets thousands of times a second).
  static const VbeAdapter kDefault = DefaultVbeAdapter();
  SetVbeAdapter(kDefault);
}

}  // namespace platform
