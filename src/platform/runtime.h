#pragma once
// The DOS runtime of the program: command line, time of day, random numbers and
// the end of the program.
#include <cstdint>
#include <string>

namespace platform {

// Thrown by Halt and caught only by RunProgram: program code never catches it, so
// it unwinds every module to main (or to a test, or to a fuzz harness).
struct HaltException {
  int exit_code;
};

[[noreturn]] void Halt(int exit_code);
// A runtime error of a checked operation (100 short read, 203 heap, ...): a short
// report of ours on the text screen, then Halt(code).
[[noreturn]] void RunError(uint8_t code);
// Runs the program body; returns its exit code (0 when it returns normally).
int RunProgram(void (*body)());
// Built without exceptions (the web page, where they would cost a seventh of the
// program's size), Halt cannot unwind to RunProgram: it hands the exit code to
// the front end's handler, which ends the run and never returns.
using HaltHandler = void (*)(int exit_code);
void SetHaltHandler(HaltHandler handler);

// Arguments arrive as UTF-8 and are held in code page 437 ('?' for what it lacks).
void SetArguments(int argc, const char* const* argv);
int ParamCount();
std::string ParamStr(int index);  // "" when there is no such argument
// The host's (UTF-8) spelling of a file name the program opens. A name taken from
// ParamStr, alone or with an extension added after a dot, is the argument as the
// user typed it, characters the code page lacks included; any other name (typed at
// the prompt, fixed in the program) is its code page 437 text.
std::string HostFileName(const std::string& cp437_name);

struct TimeOfDay {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
TimeOfDay GetTime();
// Fixes the time of day at the clock's reset (tests, scripted runs); without it the
// host's local time is used.
void SetTimeOfDayBase(const TimeOfDay* fixed);

// Turbo Pascal's generator: a 32-bit seed from the time of day, a linear
// congruential step and a scale to 0..n-1.
void Randomize();
uint16_t Random(uint16_t n);
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);

}  // namespace platform
