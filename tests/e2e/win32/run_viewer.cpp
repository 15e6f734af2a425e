// RunViewer on Windows: pcxview.exe started by CreateProcess, with an environment
// block of its own, standard input on NUL and its output in files.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/run_viewer.h"

namespace e2e {
namespace {

constexpr DWORD kTimeoutMs = 120'000;

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as the C runtime splits a command line: in quotes, a run of
// backslashes doubled before a quote, a quote escaped.
std::wstring Quote(const std::wstring& argument) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The test's environment without its PCXVIEW_ variables, then the run's own.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& env) {
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* e = strings; *e; e += wcslen(e) + 1) {
      if (std::wstring_view(e).starts_with(L"PCXVIEW_")) continue;
      block += e;
      block += L'\0';
    }
    FreeEnvironmentStringsW(strings);
  }
  std::map<std::string, std::string> own = env;
  own.emplace("PCXVIEW_DISPLAY", "headless");
  own.emplace("PCXVIEW_DATA_DIR", "");
  for (const auto& [name, value] : own) {
    block += Widen(name + "=" + value);
    block += L'\0';
  }
  return block + L'\0';
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string TakeFile(const std::filesystem::path& path) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return text;
}

}  // namespace

RunResult RunViewer(const std::string& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env, const RunOptions& options) {
  RunResult result;
  // Closed and broken standard error, a device for standard output, file size
  // limits and another user are POSIX hosts' edges: never started here.
  if (options.standard_error != RunOptions::Stderr::File || options.max_file_bytes >= 0 || options.as_nobody ||
      !options.standard_output_path.empty()) {
    return result;
  }
  const std::filesystem::path dir = std::filesystem::path(Widen(directory));
  const std::filesystem::path out_path = dir / ".stdout", err_path = dir / ".stderr";
  std::wstring command = Quote(Widen(PCXVIEW_BINARY));
  for (const std::string& a : arguments) command += L" " + Quote(Widen(a));
  std::wstring environment = EnvironmentBlock(env);

  // A stream closed is a process started without that handle; a broken pipe one
  // whose reading end is closed before the start.
  const HANDLE in = options.standard_input_closed ? nullptr : Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = nullptr;
  if (options.standard_output_broken_pipe) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr;
    if (CreatePipe(&reader, &out, &inherit, 0)) CloseHandle(reader);
  } else if (!options.standard_output_closed) {
    out = Inheritable(out_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  }
  const HANDLE err = Inheritable(err_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, environment.data(),
                                      dir.wstring().c_str(), &startup, &process);
  for (HANDLE h : {in, out, err}) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!started) return result;
  if (WaitForSingleObject(process.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result.signal = 14;  // as the POSIX run's SIGALRM: it hung
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.standard_output = TakeFile(out_path);
  result.standard_error = TakeFile(err_path);
  return result;
}

// Windows has no user nobody to become.
bool CanRunAsNobody() { return false; }

::testing::AssertionResult CopyAssetSprite(const std::string& directory) {
  const std::filesystem::path sprite = std::filesystem::path(PCXVIEW_ASSET_DIR) / "F1_Aide.pcx";
  std::error_code error;
  std::filesystem::copy_file(sprite, std::filesystem::path(Widen(directory)) / "F1_Aide.pcx", error);
  if (error) return ::testing::AssertionFailure() << sprite << ": " << error.message() << " (build pcxview_assets)";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
