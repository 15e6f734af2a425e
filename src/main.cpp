// pcxview: answers its own options, picks a front end, runs the program on the
// virtual PC, and returns the program's exit code.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/cmdline.h"
#include "frontends/frontends.h"
#include "frontends/setting_number.h"
#include "imagefiles/fileopen.h"
#include "platform/cp437.h"
#include "platform/datadirs.h"
#include "platform/host_os.h"
#include "platform/machine.h"
#include "viewer/program.h"

namespace {

// PCXVIEW_TIME's HH:MM:SS or HH:MM:SS.hh, each field digits alone and in range.
std::optional<platform::TimeOfDay> TimeOfDayOf(std::string_view text) {
  std::optional<uint64_t> fields[4];
  const uint64_t most[4] = {23, 59, 59, 99};
  for (size_t i = 0; i < 4; ++i) {
    const size_t stop = i < 2 ? text.find(':') : i == 2 ? text.find('.') : std::string_view::npos;
    fields[i] = frontends::SettingNumber(text.substr(0, stop), most[i]);
    if (!fields[i]) return std::nullopt;
    if (stop == std::string_view::npos) {
      if (i < 2) return std::nullopt;
      break;
    }
    text.remove_prefix(stop + 1);
  }
  return platform::TimeOfDay{static_cast<uint8_t>(*fields[0]), static_cast<uint8_t>(*fields[1]),
                             static_cast<uint8_t>(*fields[2]), static_cast<uint8_t>(fields[3].value_or(0))};
}

// Test aids: PCXVIEW_HEAP_BYTES sizes the heap, PCXVIEW_TIME=HH:MM:SS[.hh] fixes the
// time of day at start. False (with the reason) for a heap size out of range or a
// time that is not one: a run that silently took the real time would not repeat.
bool ApplyTestSettings(platform::MachineConfig& config, std::string& error) {
  if (const char* heap = std::getenv("PCXVIEW_HEAP_BYTES"); heap && *heap) {
    const std::optional<uint64_t> bytes = frontends::SettingNumber(heap, platform::kHeapMaxBytes);
    if (!bytes) {
      error = "PCXVIEW_HEAP_BYTES: '" + frontends::Printable(heap) + "' is not a size from 0 to " +
              std::to_string(platform::kHeapMaxBytes) + " bytes";
      return false;
    }
    config.heap_bytes = static_cast<uint32_t>(*bytes);
  }
  if (const char* time = std::getenv("PCXVIEW_TIME"); time && *time) {
    const std::optional<platform::TimeOfDay> time_of_day = TimeOfDayOf(time);
    if (!time_of_day) {
      error = "PCXVIEW_TIME: '" + frontends::Printable(time) + "' is not a time of day HH:MM:SS.hh";
      return false;
    }
    config.time_of_day = *time_of_day;
  }
  return true;
}

// The program holds a name in 255 characters: the name it would open for a longer
// one is not the file given (its end, or its ".pcx", would be cut). Refused here
// in one line, rather than reported missing by the program. Typed names are held
// by the prompt's field and keep the program's own rules.
bool FileNameFits(const std::vector<std::string>& arguments, std::string& error) {
  if (arguments.empty()) return true;
  const std::string name = platform::Utf8ToCp437(arguments.front());
  // The extension the picture is opened with.
  const size_t length = imagefiles::LengthWithDefaultExtension(name, "pcx");
  if (length <= imagefiles::kNameMaxLength) return true;
  error = "the file name is too long: " + std::to_string(length) + " characters" +
          (length > name.size() ? " with its \".pcx\"" : "") + ", where at most " +
          std::to_string(imagefiles::kNameMaxLength) + " can be opened (name it from a nearer folder)";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool closed[3] = {};
  if (!platform::os::OpenClosedStandardStreams(closed)) {
    std::fprintf(stderr, "pcxview: cannot open /dev/null for a closed standard stream: %s\n", std::strerror(errno));
    return frontends::kHostFailureExitCode;
  }
  // A reader gone from the pipe on standard error makes writes fail instead of
  // ending pcxview, so the exit code stays the program's.
  platform::os::PrepareProcess();
  const std::vector<std::string> data_directories =
      platform::DefaultDataDirectories(PCXVIEW_EXE_TO_DATA, PCXVIEW_INSTALLED_DATA);
  std::vector<std::string> arguments;
  const frontends::CommandLineInfo info{PCXVIEW_VERSION, data_directories, platform::DataDirectoryChosen(),
                                        closed[1]};
  if (const auto answered = frontends::ReadCommandLine(argc, argv, info, arguments)) {
    return *answered;
  }
  frontends::RememberCommandLine(argc, argv);
  platform::MachineConfig config;
  config.arguments_utf8 = arguments;
  config.data_directories = data_directories;
  if (std::string error;
      !FileNameFits(arguments, error) || !frontends::CheckSettings(error) || !ApplyTestSettings(config, error)) {
    std::fprintf(stderr, "pcxview: %s\n", error.c_str());
    return frontends::kUsageExitCode;
  }
#ifdef PCXVIEW_WEB
  frontends::FrontEndList available{&frontends::kWeb};
#else
  frontends::FrontEndList available{&frontends::kTerminal, &frontends::kHeadless};
#endif
#ifdef PCXVIEW_HAVE_WINDOW
  available.insert(available.begin(), &frontends::kWindow);
#endif
  const frontends::FrontEnd* frontend = nullptr;
  frontends::FrontEndList refused;
  for (const frontends::FrontEnd* candidate : frontends::SelectFrontEnds(available)) {
    std::string why_not;
    if (candidate->open(why_not)) {
      frontend = candidate;
      break;
    }
    refused.push_back(candidate);
    std::fprintf(stderr, "pcxview: %s: %s\n", candidate->name, frontends::Printable(why_not).c_str());
  }
  if (!frontend) {
    if (const char* chosen = std::getenv("PCXVIEW_DISPLAY"); chosen && !frontends::FindFrontEnd(available, chosen)) {
      std::fprintf(stderr, "pcxview: PCXVIEW_DISPLAY: no front end named '%s'\n", frontends::Printable(chosen).c_str());
    }
    return frontends::kUsageExitCode;
  }
  if (const std::string note = frontends::WhyNothingIsShown(*frontend, refused); !note.empty()) {
    std::fprintf(stderr, "pcxview: %s: %s\n", frontend->name, note.c_str());
  }

  config.clock = frontend->clock();
  if (frontend->refresh_hz) config.refresh_hz = frontend->refresh_hz();
  platform::ResetMachine(config);
  platform::InstallHost(frontend->host());

  const int exit_code = platform::RunProgram(&viewer::ProgramMain);

  // The report goes out first: a window may keep showing it until a key. A host
  // failure has said why in its own line.
  if (exit_code != 0 && exit_code != frontends::kHostFailureExitCode && frontend->report_on_stderr) {
    std::fputs(frontends::FinalScreenText(platform::os::IsTerminal(2)).c_str(), stderr);
    std::fflush(stderr);
  }
  frontend->close(exit_code);
  platform::InstallHost(nullptr);
  return exit_code;
}
