#pragma once
// Screenshots of the window (Ctrl+F5): what is shown, at the program's own
// resolution, as pcxview-YYYYMMDD-HHMMSS.png in the pictures folder, never over a
// file that is there already.
#include <ctime>
#include <string>
#include <string_view>

#include "frontends/render.h"

namespace frontends {

// The PICTURES entry of a user-dirs.dirs text (XDG_PICTURES_DIR="$HOME/..." or an
// absolute path), with $HOME expanded; empty when there is none, or when it is the
// home folder itself (which is how the file turns a folder off).
std::string PicturesEntry(std::string_view user_dirs, const std::string& home);

// The folder screenshots go to: $XDG_PICTURES_DIR, else the PICTURES entry of
// ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, whichever is first an absolute
// path to an existing folder other than the home folder; else the current
// directory. user-dirs.dirs is read without waiting: one that is not a regular
// file (a FIFO) or cannot be read is passed over, with one line on standard error
// (in `notice`, for the overload that takes it).
std::string ScreenshotFolder();
std::string ScreenshotFolder(std::string& notice);

// pcxview-YYYYMMDD-HHMMSS.png for that time, -N before the extension when n > 0.
std::string ScreenshotName(const std::tm& local, int n);

struct SavedShot {
  bool ok = false;
  std::string path;   // the file written, or the one that could not be
  std::string error;  // why not
};
// Writes the image in `folder` under the first free name for that time; one that
// cannot be written whole is removed, and the error is the system's reason.
SavedShot SaveScreenshot(const RgbImage& image, const std::string& folder, const std::tm& local);

}  // namespace frontends
