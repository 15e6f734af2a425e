#pragma once
// The controlling terminal in raw mode on the alternate screen, and its restoration
// on every way out: a normal end, exit(), and every signal whose default action
// ends the program (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, the real-time
// ones, ..., and crashes: SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, ...). The
// restoring bytes and the saved terminal settings are ready before raw mode begins,
// since a signal handler may only write() and tcsetattr(); the handler gives the
// write a short time even when the terminal has stopped reading, then lets the
// signal take its default action. Ctrl+Z (SIGTSTP) restores the terminal
// before the program stops; SIGCONT takes it back.
#include <cstddef>
#include <string>
#include <string_view>

namespace frontends {

// Raw input (no echo, no line editing; the signal keys still signal), the
// alternate screen, the cursor hidden. False with the reason when it cannot.
bool EnterRawTerminal(std::string& why_not);
// Leaves the alternate screen, shows the cursor, resets colours and cursor style,
// restores the settings saved on entry. Does nothing when not entered.
void LeaveRawTerminal();
bool RawTerminalActive();

// The bytes LeaveRawTerminal writes.
std::string_view RestoreSequence();

// True once after each change of the terminal's size.
bool TakeResize();
// True once after the program was continued from a stop: the screen must be
// drawn again.
bool TakeResume();
// The terminal's size in cells, at most 640x320; 80x24 when it does not say.
void TerminalSize(int& columns, int& rows);
// The text area in pixels, and in cells however many, as the terminal's driver
// has it; 0 x 0 when not known.
void TerminalPixels(int& width, int& height, int& columns, int& rows);
// Waits at most timeout_ms for the terminal's input and reads what came: the
// number of bytes, 0 after a time-out or a signal (such as a change of size), -1
// when the input is gone (a hang-up, its end).
int ReadTerminal(char* buffer, size_t size, int timeout_ms);
// Writes all of bytes to standard output; false when the terminal is gone.
bool WriteAll(std::string_view bytes);

}  // namespace frontends
