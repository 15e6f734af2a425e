#pragma once
// Runs the real pcxview binary on the headless front end in a directory of its own.
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exit_code = -1;  // -1: killed by a signal (or never started)
  std::string standard_error;
};

// PCXVIEW_DISPLAY=headless plus `env` (PCXVIEW_SCRIPT, PCXVIEW_TIME, ...); every other
// PCXVIEW_ variable of the test's own environment is left out, and no data folder is
// looked in unless `env` names one (PCXVIEW_DATA_DIR).
RunResult RunViewer(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env);

}  // namespace e2e
