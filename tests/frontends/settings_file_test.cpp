/*
 * Checks what ReadSettingsFile puts in the three fields of its result: found, text and why. A
 * regular file comes back found, with its text cut at the byte bound passed in. A missing name and
 * a refused one both come back not found with empty text, so why is what tells them apart: empty
 * for the first, a reason for the second.
 */
#include "frontends/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/special_files.h"
#include "support/temp_dir.h"

namespace {

using frontends::ReadSettingsFile;

TEST(SettingsFileTest, ARegularFileIsReadUpToItsBound) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("user-dirs.dirs"), std::ios::binary) << "XDG_PICTURES_DIR=\"$HOME/Images\"\n";
  const auto whole = ReadSettingsFile(dir.File("user-dirs.dirs"), 4096);
  EXPECT_TRUE(whole.found);
  EXPECT_EQ(whole.text, "XDG_PICTURES_DIR=\"$HOME/Images\"\n");
  EXPECT_EQ(whole.why, "");
  // A bound below the file's length is no failure: 5 keeps the first five bytes.
  const auto cut = ReadSettingsFile(dir.File("user-dirs.dirs"), 5);
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(cut.text, "XDG_P");
}

TEST(SettingsFileTest, WhatIsNotThereIsNoFaultButWhatIsNotAFileIsRefusedWithoutWaiting) {
  testsupport::TempDir dir;
  const std::string fifo = testsupport::MakeBlockingName(dir);  // no writer: a blocking open would hang
  ASSERT_NE(fifo, "");
  std::filesystem::create_directory(dir.File("folder"));
  // Needed by the file/below row.
  std::ofstream(dir.File("file")) << "x";
  struct Row {
    std::string name;
    std::string why;
  } rows[] = {
      {"missing", ""},
      {"missing/below", ""},
      {"file/below", ""},
      {"fifo", "it is not a regular file"},
      {"folder", "it is a folder"},
  };
  for (const Row& row : rows) {
    const auto got = ReadSettingsFile(row.name == "fifo" ? fifo : dir.File(row.name), 4096);
    EXPECT_FALSE(got.found) << row.name;
    EXPECT_EQ(got.text, "") << row.name;
    EXPECT_EQ(got.why, row.why) << row.name;
  }
}

}  // namespace
