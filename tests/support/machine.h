#pragma once
// A virtual PC for tests: reset to power-on state on the virtual clock, with a
// scripted host that types keys at given refreshes and keeps what each refresh
// showed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory.h"

namespace testsupport {

struct TimedKey {
  uint64_t refresh;  // pushed at this refresh (0: before the program starts)
  uint8_t character;
  uint8_t scan_code;
};

struct ScriptedHost {
  std::vector<TimedKey> keys;
  // Called at every refresh after the keys of that refresh were pushed.
  std::function<void(uint64_t refresh)> on_refresh;
  // End the program (as a closed window) at this refresh; 0: never, except when a
  // key wait finds nothing more to come.
  uint64_t close_at = 0;
};

// Resets the virtual PC and every module of the program.
void ResetAll(const platform::MachineConfig& config = {});
// Installs `host` (kept by reference until the next ResetAll or RemoveHost).
void InstallScriptedHost(ScriptedHost& host);
void RemoveHost();
uint64_t RefreshIndex();  // refreshes seen by the scripted host

// Runs fn as the program body; returns the exit code (0 when it returned).
int RunAsProgram(const std::function<void()>& fn);

// Text screen access: the character and attribute of a cell, a row as CP437 text.
uint8_t CellChar(int column, int row);
uint8_t CellAttr(int column, int row);
std::string RowText(int row);  // 80 CP437 bytes
std::string RowTextTrimmed(int row);
uint8_t BdaCursorColumn();
uint8_t BdaCursorRow();

// UTF-8 source text to the CP437 bytes the program uses.
std::string Cp(const char* utf8);

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { RemoveHost(); }
};

}  // namespace testsupport
