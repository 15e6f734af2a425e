#pragma once
// The few calls of the host's operating system that differ between POSIX and
// Windows, each answered by one small unit per host (posix/host_os.cpp,
// win32/host_os.cpp) that the build picks. Names are UTF-8 on every host, with
// '/' between folders; errors are errno values, as POSIX gives them.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform::os {

// Opens an existing regular file for reading, in binary, never a device, a pipe
// or a folder (those are EACCES, as is a file of more than `most_bytes`), and
// never one that takes the controlling terminal or waits. 0 with the descriptor
// and the file's size, else an errno value.
int OpenRegularFile(const std::string& path, int64_t most_bytes, int& fd, int64_t& size);
// 0 when `path` names something, else an errno value (ENOENT: nothing of that name).
int PathStatus(const std::string& path);
// The names of a folder's entries, "." and ".." left out; false when it cannot be read.
bool ListDirectory(const std::string& directory, std::vector<std::string>& names);
// Makes a file of a name not yet taken and opens it for writing in binary, not
// inherited by children: the descriptor, or -1 with errno (EEXIST when taken).
int CreateNewFile(const std::string& path);
// Gives `from` the name `to`, replacing a file of that name: 0, or -1 with errno.
int ReplaceWith(const std::string& from, const std::string& to);
// Removes a file: 0, or -1 with errno.
int RemoveFile(const std::string& path);

// The errno of a write to a stream that just failed, from the C runtime's own
// (`c_errno`): on Windows that says EINVAL for a pipe whose reader is gone, where
// POSIX says EPIPE.
int WriteFailure(int c_errno);

// The running executable's path; "" when unknown.
std::string ExecutablePath();
// This process's number.
long ProcessId();
// The local time of day of `when`; false when the host cannot tell.
bool LocalTime(std::time_t when, std::tm& local);
// Whether the standard stream `fd` (0, 1 or 2) is a terminal: on Windows, a console.
bool IsTerminal(int fd);
// A standard stream the caller closed (2>&-) is opened on the null device before
// any other file or socket: the next one opened (the picture, the X connection)
// would otherwise take its number, and a message meant for the stream would be
// written into it. False (with errno) when the null device cannot be had;
// `closed` tells which were closed.
bool OpenClosedStandardStreams(bool (&closed)[3]);
// Readies the process before anything runs: a reader gone from a pipe makes
// writes fail instead of ending the process; standard streams carry bytes as
// they are.
void PrepareProcess();

}  // namespace platform::os
