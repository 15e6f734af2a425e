#pragma once
// The program entry: every module's initialisation in the start-up order, the
// set-up, the main loop and the shutdown.

namespace viewer {

// Gives every module's state record its zero state, as at program start (but for
// the PCX reader's line buffer, scratch that is always written before it is read).
void ResetProgramState();
// The program body for platform::RunProgram.
void ProgramMain();

}  // namespace viewer
