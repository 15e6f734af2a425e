#pragma once
// Vesa2: the three VESA BIOS calls, their status texts and the start-up check.
#include <cstdint>
#include <string>

namespace vesa {

// VesaInfo and ModeInfo are the blocks the BIOS fills; each call hands them to the
// BIOS through a buffer in the virtual PC's memory and takes them back.
struct Vesa2State {
  uint16_t VesaStatus = 0;
  uint8_t VesaInfo[512] = {};
  uint8_t ModeInfo[256] = {};
  uint16_t CurrentMode = 0;
};
extern Vesa2State Vesa2;

void GetVesaInfo();
void GetModeInfo(uint16_t mode);
uint16_t GetCurrentMode();
std::string VesaStatusText();
void CheckVesa(const std::string& context);
[[noreturn]] void ReportVesaError(const std::string& context, const std::string& message);
void VesaStartupCheck();
uint16_t FindMode(uint16_t width, uint16_t height, uint8_t bits_per_pixel);
void InitVideoMode(uint16_t mode);

}  // namespace vesa
