/*
 * Connects the virtual PC to a scripted host that types keys and decides when the program closes,
 * and lets tests read the text screen. ResetAll comes first, then InstallScriptedHost, then
 * RunAsProgram; at each refresh the platform calls back into Refresh, which queues the due keys,
 * tells the test and may ask for a close. One g_state holds the script, the refresh count and the
 * waiting keys, so only one host can be active.
 */
#include "support/machine.h"

#include <deque>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/runtime.h"
#include "viewer/program.h"

namespace testsupport {
namespace {

struct HostState {
  ScriptedHost* script = nullptr;
  uint64_t refresh = 0;
  std::deque<TimedKey> held;  // due, but the key queue was full
  platform::Host table{};
};

HostState g_state;

// Keys wait for room in the BIOS's queue, as a script's keys do in the headless
// front end; a test that wants keys dropped pushes them itself.
void PushKeysFor(uint64_t refresh) {
  for (const TimedKey& k : g_state.script->keys) {
    if (k.refresh == refresh) g_state.held.push_back(k);
  }
  // Stops at the first key the queue refuses and keeps it for the next refresh, so keys arrive in
  // order.
  while (!g_state.held.empty() && platform::PushKey(g_state.held.front().character, g_state.held.front().scan_code)) {
    g_state.held.pop_front();
  }
}

bool KeysLeftAfter(uint64_t refresh) {
  if (!g_state.held.empty()) return true;
  for (const TimedKey& k : g_state.script->keys) {
    if (k.refresh > refresh) return true;
  }
  return false;
}

void Refresh() {
  const uint64_t r = ++g_state.refresh;
  PushKeysFor(r);
  if (g_state.script->on_refresh) g_state.script->on_refresh(r);
  if (g_state.script->close_at != 0) {
    if (r >= g_state.script->close_at) platform::RequestClose();
  } else if (platform::KeysWaiting() == 0 && !KeysLeftAfter(r)) {
    platform::RequestClose();  // nothing more will be typed
  }
}

}  // namespace

void ResetAll(const platform::MachineConfig& config) {
  RemoveHost();
  platform::ResetMachine(config);
  viewer::ResetProgramState();
}

void InstallScriptedHost(ScriptedHost& host) {
  g_state.script = &host;
  g_state.refresh = 0;
  g_state.held.clear();
  g_state.table = platform::Host{&Refresh, nullptr, nullptr};
  // Refresh counts from 1, so keys marked 0 have to be queued here.
  PushKeysFor(0);
  platform::InstallHost(&g_state.table);
}

void RemoveHost() {
  // Refresh dereferences the script, so the host is unhooked before the pointer is cleared. The
  // refresh count stays readable afterwards.
  platform::InstallHost(nullptr);
  g_state.script = nullptr;
}

uint64_t RefreshIndex() { return g_state.refresh; }

int RunAsProgram(const std::function<void()>& fn) {
  static const std::function<void()>* current = nullptr;
  // The lambda passed on captures nothing, so fn reaches it through this static pointer; a nested
  // call would replace it.
  current = &fn;
  return platform::RunProgram([] { (*current)(); });
}

uint8_t CellChar(int column, int row) {
  // 80 cells of two bytes make 160 bytes a row, character first: column 11 of row 1 is at 182, its
  // attribute at 183.
  return platform::Peek8(platform::FarPtr{platform::kTextSegment, static_cast<uint16_t>(row * 160 + column * 2)});
}

uint8_t CellAttr(int column, int row) {
  return platform::Peek8(platform::FarPtr{platform::kTextSegment, static_cast<uint16_t>(row * 160 + column * 2 + 1)});
}

std::string RowText(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(CellChar(c, row));
  return s;
}

std::string RowTextTrimmed(int row) {
  std::string s = RowText(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

uint8_t BdaCursorColumn() { return platform::Peek8(platform::FarPtr{platform::kBdaSegment, platform::kBdaCursorColumn}); }
uint8_t BdaCursorRow() { return platform::Peek8(platform::FarPtr{platform::kBdaSegment, platform::kBdaCursorRow}); }

std::string Cp(const char* utf8) { return platform::Utf8ToCp437(utf8); }

}  // namespace testsupport
