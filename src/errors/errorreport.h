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
// The second row every report shares, the VESA one included: the marker in white,
// then the message (cut to 76 characters) and "." in light grey, then the line end.
void WriteReportMessage(const std::string& message);
[[noreturn]] void ReportError(const std::string& context, const std::string& message);
[[noreturn]] void ReportErrorDetail(const std::string& context, const std::string& message,
                                    const std::string& detail);

}  // namespace errors
