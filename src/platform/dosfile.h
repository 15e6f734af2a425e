#pragma once
// The DOS runtime's untyped files on host files, in the manner of Turbo Pascal's
// `file` type: a record that is assigned a name, opened on an existing file with the
// runtime's FileMode as access mode and a record size, read in blocks, measured,
// positioned and closed.
//
// I/O checking: an operation made with IoCheck::Off leaves its result in the pending
// I/O result for IOResult to take; one made with IoCheck::On (the default) ends the
// program at once with platform::RunError(code) when it fails. As in the runtime,
// every operation does nothing while an earlier result is still pending.
//
// Names are CP437 inside the program. On the host a name is UTF-8 (a name from the
// command line keeps the host's spelling: HostFileName in runtime.h), a backslash is a
// path separator, and the name ends at its first NUL byte, as an ASCIIZ name does.
// When the exact name does not exist, each component is matched ignoring case, as
// DOS names are. A name without a directory part that the current directory
// lacks is then looked for in the data folders (platform/datadirs.h); when none has
// it, the result is the current directory's. Only regular files are opened; a device, pipe or socket is refused
// before it is opened, so naming one has no effect on it.
//
// Host failures become the numbers that the same failure gives under DOS:
//   2 file not found, 3 path not found (also a file used as a directory), 4 too many
//   open files, 5 access denied (also a directory or a device named as the file),
//   8 not enough memory, 12 invalid access code (any mode other than read-only),
//   152 drive not ready (the host's device is missing or busy), 162 hardware failure
//   (an I/O error: the host does not tell which kind; also any failure DOS has no
//   number for). The runtime's own numbers: 100 a read that got fewer bytes than it
//   asked for, 103 the file is not open.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// FileRec.Mode values.
inline constexpr uint16_t kFmClosed = 0xD7B0;
inline constexpr uint16_t kFmInput = 0xD7B1;
inline constexpr uint16_t kFmInOut = 0xD7B3;

inline constexpr uint8_t kFileModeReadOnly = 0;
inline constexpr uint8_t kDefaultFileMode = 2;  // the runtime's start value (read/write)

inline constexpr uint16_t kIoFileNotFound = 2;
inline constexpr uint16_t kIoPathNotFound = 3;
inline constexpr uint16_t kIoTooManyOpenFiles = 4;
inline constexpr uint16_t kIoAccessDenied = 5;
inline constexpr uint16_t kIoNotEnoughMemory = 8;
inline constexpr uint16_t kIoInvalidAccessCode = 12;
inline constexpr uint16_t kIoReadPastEnd = 100;
inline constexpr uint16_t kIoFileNotOpen = 103;
inline constexpr uint16_t kIoDriveNotReady = 152;
inline constexpr uint16_t kIoHardwareFailure = 162;

// The file record. Zero (never assigned) behaves as a closed file.
struct DosFile {
  uint16_t Handle = 0;   // DOS handle, 5 and up while open
  uint16_t Mode = 0;     // kFmClosed after Assign and Close, kFmInOut while open
  uint16_t RecSize = 0;  // bytes per record: sizes, positions and counts are in records
  std::string Name;      // CP437, as assigned
};

enum class IoCheck { Off, On };

void AssignFile(DosFile& file, const std::string& name);
// The access mode of the next ResetFile (low 3 bits: 0 read-only); it stays set.
void SetFileMode(uint8_t mode);
uint8_t FileMode();

// Opens the existing file (closing the record first if it is open).
void ResetFile(DosFile& file, uint16_t record_size, IoCheck check = IoCheck::On);
// Reads count records; fewer than asked for is I/O result 100.
void BlockRead(DosFile& file, uint8_t* destination, uint16_t count, IoCheck check = IoCheck::On);
// The size the file had when it was opened (DOS keeps it with the open file).
int32_t FileSize(DosFile& file, IoCheck check = IoCheck::On);
int32_t FilePos(DosFile& file, IoCheck check = IoCheck::On);
// A position is taken as DOS takes it, an unsigned 32-bit byte offset.
void Seek(DosFile& file, int32_t position, IoCheck check = IoCheck::On);
void CloseFile(DosFile& file, IoCheck check = IoCheck::On);

// Takes the pending I/O result (0: none) and clears it.
uint16_t IOResult();

// The host file name (without its folder, UTF-8) of the last file opened; "" if none.
std::string LastOpenedFileName();
// Entries of the process's handle table in use (a file the program left open).
uint16_t HandlesInUse();

// Closes every file the program left open; FileMode and the I/O result as at start.
void ResetFiles();

// For a harness that runs the program on thousands of inputs a second: a name that
// becomes exactly host_path (UTF-8, slashes, before any matching of case or data
// folders) opens these bytes instead of a host file, so an input costs no system
// call. The bytes are not copied: they must outlive every read of the file. An
// empty path serves nothing; ResetFiles leaves the setting as it is.
void ServeFromMemory(std::string host_path, const uint8_t* bytes, size_t size);

}  // namespace platform
