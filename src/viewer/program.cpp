#include "viewer/program.h"

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "graphics/bitmaptext.h"
#include "graphics/vga.h"
#include "imagefiles/bufferedreader.h"
#include "imagefiles/pcx.h"
#include "vesa/vesa2.h"
#include "viewer/viewer.h"

namespace viewer {

void ResetProgramState() {
  console::TextConsole = {};
  graphics::BitmapText = {};
  graphics::Graphics = {};
  errors::ErrorReport = {};
  vesa::Vesa2 = {};
  imagefiles::BufferedReader = {};
  // The 64 KB line buffer is scratch that every use writes before it reads it:
  // clearing it would cost more than the rest of a reset (a fuzzer resets
  // thousands of times a second).
  imagefiles::PcxReader.Header = {};
  ResetViewer();
}

void ProgramMain() {
  ResetProgramState();
  // Module initialisations, in the program's start-up order. The keyboard, file
  // opening, DAC palette, buffered reader, hexadecimal and PCX modules have none.
  console::InitTextConsole();
  graphics::InitBitmapText();
  graphics::InitGraphics();
  errors::InitErrorReport();
  vesa::VesaStartupCheck();

  SetUpViewer();
  RunMainLoop();
  ShutDownViewer();
}

}  // namespace viewer
