// Where a headless shot's files go: into a FIFO or a device as a redirection
// would, through symbolic links to their targets, over regular files whole, never
// over a folder; a text shot's two files all or nothing. Each case is run as the
// test's own user and, where the test runs as root, as nobody too.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontends/frontends.h"
#include "run_viewer.h"
#include "support/fixture_pictures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kNeverClose = "wait:1000";
// With a picture the display is in graphics mode (one file); without, the prompt is
// in text mode (a pair).
const std::vector<std::string> kGraphics = {"pic.pcx"};
const std::vector<std::string> kText = {};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text, fs::perms perms = fs::perms(0666)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

bool IsKind(const std::string& path, mode_t kind) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

std::string LinkTarget(const std::string& path) {
  std::error_code error;
  return IsKind(path, S_IFLNK) ? fs::read_symlink(path, error).string() : "(not a link)";
}

// A folder of its own for each run, with the picture and the sprite, that nobody
// may use too.
class Workspace {
 public:
  Workspace() {
    EXPECT_TRUE(e2e::CopyAssetSprite(dir_.path().string()));
    EXPECT_TRUE(testsupport::WritePcx(dir_.File("pic.pcx"), testsupport::MakeTestPicture()));
    fs::permissions(dir_.path(), fs::perms::all);
    for (const char* name : {"pic.pcx", "F1_Aide.pcx"}) fs::permissions(dir_.File(name), fs::perms(0644));
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  e2e::RunResult Run(const std::vector<std::string>& arguments, const std::string& shot, bool as_nobody,
                     long max_file_bytes = -1) const {
    e2e::RunOptions options;
    options.as_nobody = as_nobody;
    options.max_file_bytes = max_file_bytes;
    return e2e::RunViewer(dir_.path().string(), arguments,
                          {{"PCXVIEW_SCRIPT", "shot:" + shot + " Esc " + kNeverClose}, {"PCXVIEW_TIME", "12:34:56.78"}},
                          options);
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      names.insert(entry.path().lexically_relative(dir_.path()).string());
    }
    return names;
  }

 private:
  testsupport::TempDir dir_;
};

// The bytes of the shots when written to new files: a graphics shot and a text pair.
struct Reference {
  std::string png, text_png, text_txt;
};

const Reference& References() {
  static const Reference reference = [] {
    Workspace w;
    Reference r;
    EXPECT_EQ(w.Run(kGraphics, "ref.png", false).exit_code, 0);
    EXPECT_EQ(w.Run(kText, "text.png", false).exit_code, 0);
    r.png = ReadAll(w.File("ref.png"));
    r.text_png = ReadAll(w.File("text.png"));
    r.text_txt = ReadAll(w.File("text.txt"));
    EXPECT_GT(r.png.size(), 8u);
    EXPECT_GT(r.text_png.size(), 8u);
    EXPECT_GT(r.text_txt.size(), 25u);
    return r;
  }();
  return reference;
}

struct Case {
  const char* label;
  std::function<void(const Workspace&)> make;  // what the names hold before the shot
  bool text;                                   // a text pair (pair.png, pair.txt), else out.png
  // The run's outcome and what the names hold after it, as root (or the test's own
  // user) and as nobody.
  std::function<void(const Workspace&, const e2e::RunResult&, bool as_nobody)> check;
};

const std::set<std::string> kFixtures = {"F1_Aide.pcx", "pic.pcx"};

std::set<std::string> With(std::set<std::string> names) {
  names.insert(kFixtures.begin(), kFixtures.end());
  return names;
}

void ExpectWritten(const e2e::RunResult& run) {
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
}

void ExpectRefused(const e2e::RunResult& run, const std::string& message) {
  EXPECT_EQ(run.exit_code, frontends::kHostFailureExitCode);
  EXPECT_EQ(run.standard_error, message);
}

std::vector<Case> FileCases() {
  const Reference& ref = References();
  return {
      {"a name not in use", [](const Workspace&) {}, false,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(ReadAll(w.File("out.png")), ref.png);
         EXPECT_EQ(w.Files(), With({"out.png"}));
       }},
      {"a regular file", [](const Workspace& w) { WriteAll(w.File("out.png"), std::string(100000, 'x')); }, false,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(ReadAll(w.File("out.png")), ref.png);
         EXPECT_EQ(w.Files(), With({"out.png"}));
       }},
      {"a symbolic link to a file",
       [](const Workspace& w) {
         WriteAll(w.File("target.png"), "OLD");
         fs::create_symlink("target.png", w.File("out.png"));
       },
       false,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(LinkTarget(w.File("out.png")), "target.png");
         EXPECT_EQ(ReadAll(w.File("target.png")), ref.png);
         EXPECT_EQ(w.Files(), With({"out.png", "target.png"}));
       }},
      {"a symbolic link to a missing file", [](const Workspace& w) { fs::create_symlink("made.png", w.File("out.png")); },
       false,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(LinkTarget(w.File("out.png")), "made.png");
         EXPECT_EQ(ReadAll(w.File("made.png")), ref.png);
         EXPECT_EQ(w.Files(), With({"out.png", "made.png"}));
       }},
      {"links in a chain, one relative to its own folder",
       [](const Workspace& w) {
         fs::create_directory(w.File("sub"));
         fs::permissions(w.File("sub"), fs::perms::all);
         WriteAll(w.File("chained.png"), "OLD");
         fs::create_symlink("../chained.png", w.File("sub/inner.png"));
         fs::create_symlink("sub/inner.png", w.File("out.png"));
       },
       false,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(LinkTarget(w.File("out.png")), "sub/inner.png");
         EXPECT_EQ(LinkTarget(w.File("sub/inner.png")), "../chained.png");
         EXPECT_EQ(ReadAll(w.File("chained.png")), ref.png);
         EXPECT_EQ(w.Files(), With({"out.png", "sub", "sub/inner.png", "chained.png"}));
       }},
      {"a link to itself", [](const Workspace& w) { fs::create_symlink("out.png", w.File("out.png")); }, false,
       [](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectRefused(run, "pcxview: cannot write out.png: Too many levels of symbolic links\n");
         EXPECT_EQ(LinkTarget(w.File("out.png")), "out.png");
         EXPECT_EQ(w.Files(), With({"out.png"}));
       }},
      {"a folder with a file in it",
       [](const Workspace& w) {
         fs::create_directory(w.File("out.png"));
         WriteAll(w.File("out.png/keep"), "KEEP");
       },
       false,
       [](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectRefused(run, "pcxview: cannot write out.png: Is a directory\n");
         EXPECT_EQ(ReadAll(w.File("out.png/keep")), "KEEP");
         EXPECT_EQ(w.Files(), With({"out.png", "out.png/keep"}));
       }},
      {"a file nobody may write", [](const Workspace& w) { WriteAll(w.File("out.png"), "OLD", fs::perms(0444)); },
       false,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool as_nobody) {
         // Root may write any file, as it may with a redirection.
         if (as_nobody || geteuid() != 0) {
           ExpectRefused(run, "pcxview: cannot write out.png: Permission denied\n");
           EXPECT_EQ(ReadAll(w.File("out.png")), "OLD");
         } else {
           ExpectWritten(run);
           EXPECT_EQ(ReadAll(w.File("out.png")), ref.png);
         }
         EXPECT_EQ(w.Files(), With({"out.png"}));
       }},
      {"a FIFO with a reader", [](const Workspace&) {}, false, nullptr},  // FifoWithReader below
      // Text pairs: pair.png and pair.txt, each holding OLD unless the case says.
      {"a pair over two files",
       [](const Workspace& w) {
         WriteAll(w.File("pair.png"), "OLD");
         WriteAll(w.File("pair.txt"), "OLD");
       },
       true,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(ReadAll(w.File("pair.png")), ref.text_png);
         EXPECT_EQ(ReadAll(w.File("pair.txt")), ref.text_txt);
         EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt"}));
       }},
      {"a pair whose rows' name is a folder",
       [](const Workspace& w) {
         WriteAll(w.File("pair.png"), "OLD");
         fs::create_directory(w.File("pair.txt"));
         WriteAll(w.File("pair.txt/keep"), "KEEP");
       },
       true,
       [](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectRefused(run, "pcxview: cannot write pair.txt: Is a directory\n");
         EXPECT_EQ(ReadAll(w.File("pair.png")), "OLD");
         EXPECT_EQ(ReadAll(w.File("pair.txt/keep")), "KEEP");
         EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt", "pair.txt/keep"}));
       }},
      {"a pair whose rows are a FIFO",
       [](const Workspace& w) {
         WriteAll(w.File("pair.png"), "OLD");
         ASSERT_EQ(mkfifo(w.File("pair.txt").c_str(), 0666), 0);
         fs::permissions(w.File("pair.txt"), fs::perms(0666));
       },
       true,
       [](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectRefused(run, "pcxview: cannot write pair.txt: it is a FIFO, and a text shot's two files go only to files\n");
         EXPECT_EQ(ReadAll(w.File("pair.png")), "OLD");
         EXPECT_TRUE(IsKind(w.File("pair.txt"), S_IFIFO));
         EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt"}));
       }},
      {"a pair of links, to a file and to a missing one",
       [](const Workspace& w) {
         WriteAll(w.File("old.png"), "OLD");
         fs::create_symlink("old.png", w.File("pair.png"));
         fs::create_symlink("new.txt", w.File("pair.txt"));
       },
       true,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectWritten(run);
         EXPECT_EQ(ReadAll(w.File("old.png")), ref.text_png);
         EXPECT_EQ(ReadAll(w.File("new.txt")), ref.text_txt);
         EXPECT_EQ(LinkTarget(w.File("pair.png")), "old.png");
         EXPECT_EQ(LinkTarget(w.File("pair.txt")), "new.txt");
         EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt", "old.png", "new.txt"}));
       }},
      {"a pair whose rows' name is a link to its picture",
       [](const Workspace& w) {
         WriteAll(w.File("pair.png"), "OLD");
         fs::create_symlink("pair.png", w.File("pair.txt"));
       },
       true,
       [](const Workspace& w, const e2e::RunResult& run, bool) {
         ExpectRefused(run, "pcxview: cannot write pair.txt: it is the same file as pair.png\n");
         EXPECT_EQ(ReadAll(w.File("pair.png")), "OLD");
         EXPECT_EQ(LinkTarget(w.File("pair.txt")), "pair.png");
         EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt"}));
       }},
      {"a pair whose rows nobody may write",
       [](const Workspace& w) {
         WriteAll(w.File("pair.png"), "OLD");
         WriteAll(w.File("pair.txt"), "OLD", fs::perms(0444));
       },
       true,
       [&ref](const Workspace& w, const e2e::RunResult& run, bool as_nobody) {
         if (as_nobody || geteuid() != 0) {
           ExpectRefused(run, "pcxview: cannot write pair.txt: Permission denied\n");
           EXPECT_EQ(ReadAll(w.File("pair.png")), "OLD");
           EXPECT_EQ(ReadAll(w.File("pair.txt")), "OLD");
         } else {
           ExpectWritten(run);
           EXPECT_EQ(ReadAll(w.File("pair.png")), ref.text_png);
           EXPECT_EQ(ReadAll(w.File("pair.txt")), ref.text_txt);
         }
         EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt"}));
       }},
  };
}

// The reader takes what the shot writes until every writer has closed. A writer
// of the test's own holds the FIFO open until the run is over, so that the reader
// never waits for a shot that went elsewhere.
std::string ShotThroughFifo(const Workspace& w, bool as_nobody, e2e::RunResult& run) {
  const std::string fifo = w.File("out.png");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0666), 0) << std::strerror(errno);
  fs::permissions(fifo, fs::perms(0666));
  const int reading = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int holding = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_TRUE(reading >= 0 && holding >= 0) << std::strerror(errno);
  fcntl(reading, F_SETFL, 0);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(reading, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  });
  run = w.Run(kGraphics, "out.png", as_nobody);
  close(holding);
  reader.join();
  close(reading);
  return received;
}

void RunCases(bool as_nobody) {
  for (const Case& c : FileCases()) {
    SCOPED_TRACE(c.label);
    Workspace w;
    if (!c.check) {
      e2e::RunResult run;
      const std::string received = ShotThroughFifo(w, as_nobody, run);
      ExpectWritten(run);
      EXPECT_EQ(received, References().png) << "the reader got " << received.size() << " bytes";
      EXPECT_TRUE(IsKind(w.File("out.png"), S_IFIFO));
      EXPECT_EQ(w.Files(), With({"out.png"}));
      continue;
    }
    c.make(w);
    c.check(w, w.Run(c.text ? kText : kGraphics, c.text ? "pair.png" : "out.png", as_nobody), as_nobody);
  }
}

TEST(ShotFilesTest, EachKindOfNameAsThisUser) { RunCases(false); }

TEST(ShotFilesTest, EachKindOfNameAsAnotherUser) {
  if (!e2e::CanRunAsNobody()) GTEST_SKIP() << "only a test run as root can run the viewer as nobody";
  RunCases(true);
}

// Device nodes made here with the numbers of /dev/null and /dev/full (the system's
// own are never used): a shot goes into them and they stay; a pair is refused.
TEST(ShotFilesTest, ADeviceIsWrittenIntoAndAPairNamingOneIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  {
    Workspace probe;
    const std::string node = probe.File("probe");
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    const int fd = open(node.c_str(), O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "device nodes cannot be opened here (" << std::strerror(errno) << ")";
    close(fd);
  }
  for (const bool as_nobody : {false, true}) {
    if (as_nobody && !e2e::CanRunAsNobody()) continue;
    SCOPED_TRACE(as_nobody ? "as nobody" : "as root");
    const auto make_node = [](const Workspace& w, const char* name, unsigned minor) {
      ASSERT_EQ(mknod(w.File(name).c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << std::strerror(errno);
      fs::permissions(w.File(name), fs::perms(0666));
    };
    {
      SCOPED_TRACE("like /dev/null");
      Workspace w;
      make_node(w, "out.png", 3);
      ExpectWritten(w.Run(kGraphics, "out.png", as_nobody));
      EXPECT_TRUE(IsKind(w.File("out.png"), S_IFCHR));
      EXPECT_EQ(w.Files(), With({"out.png"}));
    }
    {
      SCOPED_TRACE("like /dev/full");
      Workspace w;
      make_node(w, "out.png", 7);
      ExpectRefused(w.Run(kGraphics, "out.png", as_nobody), "pcxview: cannot write out.png: No space left on device\n");
      EXPECT_TRUE(IsKind(w.File("out.png"), S_IFCHR));
      EXPECT_EQ(w.Files(), With({"out.png"}));
    }
    {
      SCOPED_TRACE("a pair whose picture is a device");
      Workspace w;
      make_node(w, "pair.png", 3);
      WriteAll(w.File("pair.txt"), "OLD");
      ExpectRefused(w.Run(kText, "pair.png", as_nobody),
                    "pcxview: cannot write pair.png: it is a device, and a text shot's two files go only to files\n");
      EXPECT_TRUE(IsKind(w.File("pair.png"), S_IFCHR));
      EXPECT_EQ(ReadAll(w.File("pair.txt")), "OLD");
      EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt"}));
    }
  }
}

// A file size limit stops the writes as a full disk does, at the first file of a
// pair (the picture is written first, and is the larger).
TEST(ShotFilesTest, APairStoppedByAFileSizeLimitChangesNeitherFile) {
  Workspace w;
  WriteAll(w.File("pair.png"), "OLD");
  WriteAll(w.File("pair.txt"), "OLD");
  ExpectRefused(w.Run(kText, "pair.png", false, 1000), "pcxview: cannot write pair.png: File too large\n");
  EXPECT_EQ(ReadAll(w.File("pair.png")), "OLD");
  EXPECT_EQ(ReadAll(w.File("pair.txt")), "OLD");
  EXPECT_EQ(w.Files(), With({"pair.png", "pair.txt"}));
}

// Sets or clears a folder's append-only flag (chattr +a): files can be made in it,
// but none renamed or removed.
bool SetAppendOnly(const std::string& folder, bool on) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// The rows' name leads into an append-only folder: both files are written, the
// picture goes in, and the rows cannot. The picture that was there is put back.
// (The rows' temporary file cannot be removed from that folder either.)
TEST(ShotFilesTest, APairWhoseSecondFileCannotGoInPutsTheFirstBack) {
  if (geteuid() != 0) GTEST_SKIP() << "setting a folder append-only needs root";
  Workspace w;
  fs::create_directory(w.File("locked"));
  WriteAll(w.File("pair.png"), "OLD PICTURE");
  WriteAll(w.File("locked/rows.txt"), "OLD ROWS");
  fs::create_symlink("locked/rows.txt", w.File("pair.txt"));
  if (!SetAppendOnly(w.File("locked"), true)) GTEST_SKIP() << "no append-only folders here: " << std::strerror(errno);
  const e2e::RunResult run = w.Run(kText, "pair.png", false);
  ASSERT_TRUE(SetAppendOnly(w.File("locked"), false));
  ExpectRefused(run, "pcxview: cannot write pair.txt: Operation not permitted\n");
  EXPECT_EQ(ReadAll(w.File("pair.png")), "OLD PICTURE");
  EXPECT_EQ(ReadAll(w.File("locked/rows.txt")), "OLD ROWS");
  std::set<std::string> outside;
  for (const std::string& name : w.Files()) {
    if (name.rfind("locked/", 0) != 0) outside.insert(name);
  }
  EXPECT_EQ(outside, With({"pair.png", "pair.txt", "locked"}));
}

// A small tmpfs, mounted in a mount namespace of this test's own so that nothing
// outside sees it and it goes with the process; filled so that exactly `free_pages`
// pages are left.
class FullDisk {
 public:
  explicit FullDisk(const std::string& where) : where_(where) {}
  ~FullDisk() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }

  // Empty when mounted; else why not.
  std::string Mount() {
    fs::create_directory(where_);
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("mount --make-rprivate: ") + std::strerror(errno);
    if (mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") != 0) {
      return std::string("mount -t tmpfs: ") + std::strerror(errno);
    }
    mounted_ = true;
    return "";
  }

  // Fills the disk but for `free_pages` pages of 4,096 bytes.
  void Fill(size_t free_pages) {
    const std::string filler = where_ + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string page(4096, 'f');
    size_t pages = 0;
    while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) ++pages;
    ASSERT_GE(pages, free_pages);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>((pages - free_pages) * page.size())), 0);
    close(fd);
  }

 private:
  std::string where_;
  bool mounted_ = false;
};

// A disk that fills up under the pair, at either of its files: both keep what they
// held, and nothing is left of the new ones.
TEST(ShotFilesTest, APairOnAFullDiskChangesNeitherFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const Reference& ref = References();
  ASSERT_LE(ref.text_png.size(), 4096u) << "the picture no longer fits in the one page left for it";
  struct DiskCase {
    const char* label;
    size_t free_pages;
    const char* failed;
  } cases[] = {
      {"no room for the picture", 0, "pair.png"},
      {"room for the picture, none for the rows", 1, "pair.txt"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.label);
    Workspace w;
    FullDisk disk(w.File("full"));
    if (const std::string why = disk.Mount(); !why.empty()) GTEST_SKIP() << "no small tmpfs here: " << why;
    WriteAll(w.File("full/pair.png"), "OLD PICTURE");
    WriteAll(w.File("full/pair.txt"), "OLD ROWS");
    disk.Fill(c.free_pages);
    ExpectRefused(w.Run(kText, "full/pair.png", false),
                  std::string("pcxview: cannot write full/") + c.failed + ": No space left on device\n");
    EXPECT_EQ(ReadAll(w.File("full/pair.png")), "OLD PICTURE");
    EXPECT_EQ(ReadAll(w.File("full/pair.txt")), "OLD ROWS");
    EXPECT_EQ(w.Files(), With({"full", "full/filler", "full/pair.png", "full/pair.txt"}));
  }
}

}  // namespace
