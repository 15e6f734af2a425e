#pragma once
// The fatal report: text mode, a short coloured report in French, and the end of
// the program with ErrorExitCode.
#include <cstdint>
#include <string>

namespace errors {

struct ErrorReportState {
  uint8_t ErrorExitCode = 0;
};
extern ErrorReportState ErrorReport;

void InitErrorReport();  // ErrorExitCode := 1
[[noreturn]] void ReportError(const std::string& context, const std::string& message);
[[noreturn]] void ReportErrorDetail(const std::string& context, const std::string& message,
                                    const std::string& detail);

}  // namespace errors
