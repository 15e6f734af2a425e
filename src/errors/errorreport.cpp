/*
 * Prints the fatal report and ends the program. The screen is reset first, then come the heading,
 * the message row and, in one of the two variants, a detail in brackets. Colours travel through
 * the shared TextConsole.TextAttr, so each is set just before the text it applies to.
 * InitErrorReport has to run before a report, because the exit code is 0 until then.
 */
#include "errors/errorreport.h"

#include "console/textconsole.h"
#include "platform/runtime.h"

namespace errors {

ErrorReportState ErrorReport = {};

namespace {

// With the fixed pieces around them, each line of the report fits one row of 80.
constexpr size_t kContextMax = 63;
// 3 marker characters + 76 + the full stop = 80.
constexpr size_t kMessageMax = 76;
// Two brackets + 78 = 80.
constexpr size_t kDetailMax = 78;

constexpr uint8_t kAttrHeading = 0x0C;  // light red
constexpr uint8_t kAttrMarker = 0x0F;   // white
constexpr uint8_t kAttrMessage = 0x07;  // light grey
constexpr uint8_t kAttrDetail = 0x0D;   // light magenta

const std::string kMarker = "\xC0> ";  // box-drawing corner, then "> "

void WriteHeadingAndMessage(const std::string& context, const std::string& message) {
  console::ResetTextConsole();
  console::TextConsole.TextAttr = kAttrHeading;
  console::WriteText("Erreur lors de ");
  console::WriteText(context.substr(0, kContextMax));
  console::WriteTextLn(" :");
  WriteReportMessage(message);
}

void WriteDetail(const std::string& detail) {
  console::TextConsole.TextAttr = kAttrDetail;
  console::WriteText("(");
  console::WriteText(detail.substr(0, kDetailMax));
  console::WriteTextLn(")");
  // Leaves the attribute as WriteReportMessage does, so both kinds of report reach EndReport in
  // the same state.
  console::TextConsole.TextAttr = kAttrMessage;
}

[[noreturn]] void EndReport() {
  console::NewLine();
  platform::Halt(ErrorReport.ErrorExitCode);
}

}  // namespace

void InitErrorReport() { ErrorReport.ErrorExitCode = 1; }

void WriteReportMessage(const std::string& message) {
  console::WriteTextAttr(kMarker, kAttrMarker);
  console::TextConsole.TextAttr = kAttrMessage;
  console::WriteText(message.substr(0, kMessageMax));
  console::WriteTextLn(".");
}

void ReportError(const std::string& context, const std::string& message) {
  WriteHeadingAndMessage(context, message);
  EndReport();
}

void ReportErrorDetail(const std::string& context, const std::string& message, const std::string& detail) {
  WriteHeadingAndMessage(context, message);
  WriteDetail(detail);
  EndReport();
}

}  // namespace errors
