#pragma once
// Runs the real pcxview binary on the headless front end in a directory of its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exit_code = -1;  // -1: killed by a signal (or never started)
  int signal = 0;      // the signal that ended it
  std::string standard_error;
  std::string standard_output;
};

// How the run's host differs from an ordinary one.
struct RunOptions {
  enum class Stderr { File, Closed, BrokenPipe } standard_error = Stderr::File;
  bool standard_input_closed = false;   // 0<&- (else /dev/null)
  bool standard_output_closed = false;  // 1>&- (else a file, RunResult::standard_output)
  bool standard_output_broken_pipe = false;  // a pipe whose reader is gone
  std::string standard_output_path;     // non-empty: stdout opened on this path instead (/dev/full)
  long max_file_bytes = -1;  // >= 0: writes past this size fail, as on a full disk
  bool as_nobody = false;    // run as the user nobody (only a test run as root can)
};

// Whether this process may run the viewer as nobody: it is root and nobody exists.
bool CanRunAsNobody();

// PCXVIEW_DISPLAY=headless (unless `env` names another) plus `env` (PCXVIEW_SCRIPT,
// PCXVIEW_TIME, ...); every other PCXVIEW_ variable of the test's own environment is
// left out, and no data folder is looked in unless `env` names one (PCXVIEW_DATA_DIR).
RunResult RunViewer(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env, const RunOptions& options = {});

// Copies the build's help sprite into `directory` (the viewer reads it from its
// current directory); fails when the assets were not built.
::testing::AssertionResult CopyAssetSprite(const std::string& directory);

}  // namespace e2e
