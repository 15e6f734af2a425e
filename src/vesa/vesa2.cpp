/*
 * Calls the video BIOS for VESA information, checks the answers and stops the program with a
 * report when one is unusable. The calls share the global Vesa2: each stores AX in VesaStatus, and
 * the block calls also refill VesaInfo or ModeInfo, which the checks then read. VesaStartupCheck
 * fixes the order: controller information first, since the version test and FindMode's list
 * pointer come from it, then the current mode, then either a check of that mode or a search for
 * 320x200x8. ReportVesaError does not return, so code after a failed check is not reached.
 */
#include "vesa/vesa2.h"

#include <cstddef>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "vesa/hex.h"

namespace vesa {

// VesaStatus belongs to the latest call only, so it must be checked before the next one. ModeInfo
// likewise describes the last mode asked about.
Vesa2State Vesa2 = {};

namespace {

constexpr uint8_t kVideoBios = 0x10;
constexpr uint16_t kVbeControllerInfo = 0x4F00;
constexpr uint16_t kVbeModeInfo = 0x4F01;
constexpr uint16_t kVbeCurrentMode = 0x4F03;
constexpr uint16_t kVbeSuccess = 0x004F;
constexpr uint16_t kModeNumberMask = 0x3FFF;  // bits 14 and 15 are flags, not the mode
constexpr uint16_t kTextMode3 = 0x0003;
constexpr uint16_t kModeListEnd = 0xFFFF;
// Bounds the search when a list has no end marker: byte indexes 0 to 65520 are looked up, and the
// index stays within a 16-bit offset.
constexpr uint32_t kLastListIndex = 65520;

// The BIOS writes through ES:DI into the virtual PC's memory, so each block passes
// through this scratch area of free conventional memory below the heap.
constexpr platform::FarPtr kBiosBuffer{0x0060, 0x0000};

// VesaInfo fields.
constexpr size_t kVbeVersionMinor = 0x04;
constexpr size_t kVbeVersionMajor = 0x05;
constexpr size_t kVideoModePtr = 0x0E;  // offset, then segment
// ModeInfo fields.
constexpr size_t kModeAttributes = 0x00;
constexpr size_t kWinAAttributes = 0x02;
constexpr size_t kWinBAttributes = 0x03;
constexpr size_t kWinGranularity = 0x04;
constexpr size_t kXResolution = 0x12;
constexpr size_t kYResolution = 0x14;
constexpr size_t kBitsPerPixel = 0x19;
constexpr uint16_t kModeSupported = 0x0001;
constexpr uint8_t kWindowReadable = 0x02;
constexpr uint8_t kWindowWritable = 0x04;

// With "Erreur VESA lors de " and " :" the heading fits one row of 80.
constexpr size_t kContextMax = 57;
constexpr uint8_t kAttrHeading = 0x0C;  // light red
constexpr uint8_t kAttrVesa = 0x0E;     // yellow
constexpr int kVesaExitCode = 1;

// The texts here are UTF-8, where an accented letter takes two bytes; the console wants one code
// page 437 byte per character. Plain ASCII parts need no conversion.
std::string Cp(const char* utf8) { return platform::Utf8ToCp437(utf8); }

// Low byte first: the bytes 40h, 01h give 0140h, which is 320.
uint16_t Word(const uint8_t* block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// Hands `block` to the video BIOS at ES:DI, as the program's own buffer would be.
void CallWithBlock(platform::Registers regs, uint8_t* block, uint32_t size_bytes) {
  // Copying in first lets the BIOS see what the block already holds, and means that bytes it does
  // not write come back unchanged. After a failed call the block may therefore still show an
  // earlier answer.
  platform::CopyIn(kBiosBuffer, block, size_bytes);
  regs.es = kBiosBuffer.segment;
  regs.di = kBiosBuffer.offset;
  platform::Intr(kVideoBios, regs);
  platform::CopyOut(block, kBiosBuffer, size_bytes);
  // regs is a copy, so AX is the only register result that outlives this call.
  Vesa2.VesaStatus = regs.ax;
}

void CheckVersion() {
  const uint8_t major = Vesa2.VesaInfo[kVbeVersionMajor];
  const uint8_t minor = Vesa2.VesaInfo[kVbeVersionMinor];
  // 1.1 is refused while 1.2 and 2.0 pass; the minor number counts only under major 1. Major 0
  // also catches a block that is still all zero.
  if (major == 0 || (major == 1 && minor < 2)) {
    ReportVesaError(Cp("l'initialisation de l'unité Vesa2"), Cp("Version du VESA 1.2 au minimum demandée"));
  }
}

// The offset word is at 0Eh and the segment word at 10h, while FarPtr takes the segment first.
platform::FarPtr VideoModePtr() {
  return platform::FarPtr{Word(Vesa2.VesaInfo, kVideoModePtr + 2), Word(Vesa2.VesaInfo, kVideoModePtr)};
}

// Judges whatever ModeInfo holds, so GetModeInfo must have run for the candidate. The size may fit
// and the mode still be refused if its supported bit is clear.
bool ModeInfoMatches(uint16_t width, uint16_t height, uint8_t bits_per_pixel) {
  const uint8_t* info = Vesa2.ModeInfo;
  return (Word(info, kModeAttributes) & kModeSupported) != 0 && Word(info, kXResolution) == width &&
         Word(info, kYResolution) == height && info[kBitsPerPixel] == bits_per_pixel;
}

[[noreturn]] void ReportModeNotFound(uint16_t width, uint16_t height, uint8_t bits_per_pixel) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x" +
                           std::to_string(bits_per_pixel);
  ReportVesaError(Cp("la recherche d'un mode vidéo"), Cp("Mode vidéo (") + size + ") introuvable");
}

}  // namespace

// Leaves the status unchecked, unlike GetModeInfo; the caller must follow with CheckVesa before
// using VesaInfo.
void GetVesaInfo() {
  platform::Registers regs;
  regs.ax = kVbeControllerInfo;
  CallWithBlock(regs, Vesa2.VesaInfo, sizeof Vesa2.VesaInfo);
}

void GetModeInfo(uint16_t mode) {
  platform::Registers regs;
  regs.ax = kVbeModeInfo;
  regs.cx = mode;
  CallWithBlock(regs, Vesa2.ModeInfo, sizeof Vesa2.ModeInfo);
  CheckVesa(Cp("la lecture des informations sur le mode vidéo ") + HexWord(mode));
}

uint16_t GetCurrentMode() {
  platform::Registers regs;
  regs.ax = kVbeCurrentMode;
  platform::Intr(kVideoBios, regs);
  Vesa2.VesaStatus = regs.ax;
  // For example, 4101h becomes 0101h. The result means something only once the caller has checked
  // VesaStatus.
  return regs.bx & kModeNumberMask;
}

std::string VesaStatusText() {
  const uint16_t status = Vesa2.VesaStatus;
  if (status == 0x0000) return Cp("Erreur=0 ! Si vous lisez ce message, le programme est bogué");
  // The high byte holds the result. A BIOS that leaves AX as it was, say 4F01h, ends in the
  // default case, and the text shows the low byte as "1h".
  switch (status >> 8) {
    case 0x01: return Cp("Appel de fonction échoué");
    case 0x02: return Cp("Fonction non supporté par la carte vidéo ou l'écran");
    case 0x03: return Cp("Fonction invalide dans ce mode vidéo");
    default: return "Erreur VESA inconnue (" + HexByte(static_cast<uint8_t>(status)) + ")";
  }
}

void CheckVesa(const std::string& context) {
  // Anything but exactly 004Fh is an error, including an AX still holding the function number,
  // which is how a BIOS without VBE is noticed.
  if (Vesa2.VesaStatus != kVbeSuccess) ReportVesaError(context, VesaStatusText());
}

void ReportVesaError(const std::string& context, const std::string& message) {
  console::ResetTextConsole();
  console::TextConsole.TextAttr = kAttrHeading;
  console::WriteText("Erreur ");
  console::WriteTextAttr("VESA", kAttrVesa);
  console::WriteText(" lors de ");
  // The fixed words take 22 columns, so 57 more make 79. Cutting by bytes is cutting by characters
  // only because the context is already in code page 437. The start-up context is cut after
  // "(Video Electronics".
  console::WriteText(context.substr(0, kContextMax));
  console::WriteTextLn(" :");
  errors::WriteReportMessage(message);
  console::NewLine();
  platform::Halt(kVesaExitCode);
}

void VesaStartupCheck() {
  GetVesaInfo();
  CheckVesa("la lecture des information sur le VESA (Video Electronics Standarts Association)");
  CheckVersion();
  Vesa2.CurrentMode = GetCurrentMode();
  CheckVesa(Cp("la lecture du mode vidéo actuel"));
  // Any mode but text mode 3 is taken as the one to use and only checked; mode 3 leads to a search
  // for a graphics mode.
  if (Vesa2.CurrentMode != kTextMode3) {
    InitVideoMode(Vesa2.CurrentMode);
    return;
  }
  Vesa2.CurrentMode = FindMode(320, 200, 8);
  GetModeInfo(Vesa2.CurrentMode);
}

// The list is read in place; the index goes into the pointer's offset in 16 bits,
// and the end marker is tested only after an entry has been looked up.
uint16_t FindMode(uint16_t width, uint16_t height, uint8_t bits_per_pixel) {
  const platform::FarPtr list = VideoModePtr();
  uint32_t index = 0;
  uint16_t mode = platform::Peek16(list + index);
  bool found = false;
  do {
    // Halts if the BIOS refuses the mode, so one unknown entry ahead of the wanted mode ends the
    // search with an error rather than being skipped.
    GetModeInfo(mode);
    found = ModeInfoMatches(width, height, bits_per_pixel);
    // The index and mode move on only after a miss, so on a match mode is still the number to
    // return.
    if (!found) {
      index += 2;
      mode = platform::Peek16(list + index);
    }
  } while (mode != kModeListEnd && index <= kLastListIndex && !found);
  if (found) return mode;
  if (mode == kModeListEnd) ReportModeNotFound(width, height, bits_per_pixel);
  // Reached when the index limit ran out with neither a match nor an end marker.
  ReportVesaError(Cp("la recherche d'un mode vidéo"), "La liste des modes est incorrecte");
}

// Switches no mode: it reads the mode's information and verifies that its memory windows can be
// used.
void InitVideoMode(uint16_t mode) {
  const std::string context = Cp("l'initialisation du mode vidéo ") + HexWord(mode);
  GetModeInfo(mode);
  // The two windows are judged together, so a read-only window A (03h) with a write-only window B
  // (05h) passes: the union is 07h.
  const auto windows = static_cast<uint8_t>(Vesa2.ModeInfo[kWinAAttributes] | Vesa2.ModeInfo[kWinBAttributes]);
  if (Word(Vesa2.ModeInfo, kWinGranularity) == 0) {
    ReportVesaError(context, Cp("Information sur le mode vidéo ou mode vidéo incorrect"));
  }
  if ((windows & kWindowReadable) == 0) ReportVesaError(context, Cp("Aucune fenêtre lisible"));
  if ((windows & kWindowWritable) == 0) ReportVesaError(context, Cp("Aucune fenêtre écrisible"));
}

}  // namespace vesa
