// The terminfo reader on entries compiled here by tic from our own source text,
// and found where curses would look.
#include "frontends/terminal/terminfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/shell.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a temporary directory of its own, which keeps the entries compiled into
// dir_/db apart from those of other tests.
class TerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pcxview-terminfo-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the mutable buffer. dir_ is set
    // only after success, since TearDown deletes whatever it names.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Compiles `source` with tic (extended names kept) into dir_/db; the entry's bytes.
  std::string Compile(const std::string& name, const std::string& source) {
    const fs::path text = dir_ / (name + ".src");
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before tic reads it.
    std::ofstream(text) << source;
    const auto result = testsupport::RunCommand("tic -x -o " + testsupport::ShellQuote((dir_ / "db").string()) + " " +
                                                testsupport::ShellQuote(text.string()) + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    // tic files an entry under the first letter of its name, as in db/w/withtc. A missing file
    // gives an empty string, because the failed EXPECT above does not stop the test.
    std::ifstream in(dir_ / "db" / name.substr(0, 1) / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  fs::path dir_;
};

// A small terminal with standard capabilities of each kind and the extended ones given.
std::string Source(const std::string& name, const std::string& extended) {
  // `extended` must bring its own trailing comma, as only a newline is added after it.
  return name + "|a test terminal,\n\tam, xenl, colors#256, cols#80, lines#24,\n"
                "\tbel=^G, clear=\\E[H\\E[2J, setaf=\\E[38;5;%p1%dm,\n\t" +
         extended + "\n";
}

TEST_F(TerminfoTest, TrueColourComesFromTcOrRgbAmongTheExtendedBooleans) {
  const struct {
    const char* name;
    std::string extended;
    std::vector<std::string> booleans;
    bool true_colour;
  } cases[] = {
      {"withtc", "Tc, XT,", {"Tc", "XT"}, true},
      {"withrgb", "RGB, Ss=\\E[%p1%d q, Se=\\E[2 q,", {"RGB"}, true},
      {"withboth", "AX, RGB, Tc, U8#1, Smulx=\\E[4:%p1%dm,", {"AX", "RGB", "Tc"}, true},
      {"cancelled", "Tc@, XT,", {"XT"}, false},  // named but switched off
      {"plain", "AX, Ms=\\E]52;%p1%s;%p2%s\\007, Cr=\\E]112\\007,", {"AX"}, false},
      {"standard", "", {}, false},  // no extended part at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = Compile(c.name, Source(c.name, c.extended));
    ASSERT_FALSE(entry.empty());
    std::vector<std::string> booleans = frontends::ExtendedBooleans(entry);
    // The expected lists are written sorted, so the order in which the reader returns the names
    // does not matter.
    std::sort(booleans.begin(), booleans.end());
    EXPECT_EQ(booleans, c.booleans);
    EXPECT_EQ(frontends::TerminfoTrueColour(entry), c.true_colour);
  }
}

TEST_F(TerminfoTest, AnEntryCutShortOrNotTerminfoSaysNothing) {
  const std::string entry = Compile("withtc", Source("withtc", "Tc,"));
  ASSERT_TRUE(frontends::TerminfoTrueColour(entry));
  for (size_t size = 0; size < entry.size(); ++size) {
    EXPECT_FALSE(frontends::TerminfoTrueColour(entry.substr(0, size))) << size << " of " << entry.size() << " bytes";
  }
  EXPECT_FALSE(frontends::TerminfoTrueColour("#!/bin/sh\nexit 0\n"));
  std::string bad_counts = entry;
  // Bytes 4 and 5 form one 16-bit header field, so both must be 0xff for it to read as -1.
  bad_counts[4] = '\xff';  // a negative count of booleans
  bad_counts[5] = '\xff';
  EXPECT_TRUE(frontends::ExtendedBooleans(bad_counts).empty());
}

// A variable set for the life of the object, as it was before afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    had_ = std::getenv(name) != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, before_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string before_;
  bool had_ = false;
};

// Should a lookup still wait on a FIFO a while later, the FIFO is opened for
// writing and closed, which lets it go on: the test fails instead of hanging.
class FifoRescue {
 public:
  explicit FifoRescue(std::vector<fs::path> fifos) : fifos_(std::move(fifos)), thread_([this] { Watch(); }) {}
  ~FifoRescue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool rescued() const { return rescued_; }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
      for (const fs::path& fifo : fifos_) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails when no one waits to read it
        if (fd >= 0) {
          rescued_ = true;
          close(fd);
        }
      }
    }
  }

  std::vector<fs::path> fifos_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

// An entry that is a FIFO is refused without being waited for, said once, and
// the search goes on to the next folder.
TEST_F(TerminfoTest, AnEntryThatIsAFifoIsPassedOverWithoutWaiting) {
  Compile("withrgb", Source("withrgb", "RGB,"));
  const fs::path fifos = dir_ / "fifos";
  fs::create_directories(fifos / "w");
  fs::create_directories(fifos / "77");
  const fs::path fifo = fifos / "w" / "withrgb", hex_named = fifos / "77" / "withrgb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(hex_named.c_str(), 0600), 0);
  const std::string said = fifo.string() + ": it is not a regular file";
  FifoRescue rescue({fifo, hex_named});
  {
    const ScopedVariable terminfo("TERMINFO", fifos.string());
    const ScopedVariable dirs("TERMINFO_DIRS", (dir_ / "db").string());
    std::string refused;
    EXPECT_TRUE(frontends::TerminfoTrueColour(frontends::FindTerminfo("withrgb", &refused)));
    EXPECT_EQ(refused, said);
  }
  {
    const ScopedVariable terminfo("TERMINFO", fifos.string());
    const ScopedVariable dirs("TERMINFO_DIRS", (dir_ / "nothing").string());
    std::string refused;
    EXPECT_TRUE(frontends::FindTerminfo("withrgb", &refused).empty());
    EXPECT_EQ(refused, said);
    EXPECT_TRUE(frontends::FindTerminfo("withrgb").empty());
  }
  EXPECT_FALSE(rescue.rescued()) << "the lookup waited on the FIFO";
}

TEST_F(TerminfoTest, TheEntryIsFoundInTerminfoOrTerminfoDirs) {
  Compile("withrgb", Source("withrgb", "RGB,"));
  const std::string db = (dir_ / "db").string();
  const struct {
    const char* variable;
    std::string value;
  } cases[] = {{"TERMINFO", db}, {"TERMINFO_DIRS", "/nonexistent:" + db + ":"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const char* saved = std::getenv(c.variable);
    // setenv may invalidate the pointer getenv gave, so the text is copied first; `saved` then
    // only tells unset from empty.
    const std::string before = saved ? saved : "";
    setenv(c.variable, c.value.c_str(), 1);
    EXPECT_TRUE(frontends::TerminfoTrueColour(frontends::FindTerminfo("withrgb")));
    // Looked up under its first letter, this name would give db/./../db/w/withrgb, which is the
    // real entry, so an empty result means the name itself was refused.
    EXPECT_TRUE(frontends::FindTerminfo("../db/w/withrgb").empty()) << "a name is not a path";
    EXPECT_TRUE(frontends::FindTerminfo("nosuchterminal").empty());
    if (saved) {
      setenv(c.variable, before.c_str(), 1);
    } else {
      unsetenv(c.variable);
    }
  }
  EXPECT_TRUE(frontends::FindTerminfo(nullptr).empty());
  EXPECT_TRUE(frontends::FindTerminfo("").empty());
}

}  // namespace
