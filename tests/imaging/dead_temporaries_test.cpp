// Where the file system has no unnamed files (NFS, some FUSE and cluster file systems), a killed
// save leaves its hidden temporary; the next save of the same target removes it, and nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/files/safe_save.h"
#include "tests/imaging/refused_calls.h"
#include "tests/imaging/save_in_child.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::inChild;
using testing_util::readBytes;
using testing_util::Refused;
using testing_util::TempFolder;
using testing_util::writeBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;
const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};
constexpr char kRefusingFailed[] = "refusing failed";

void tell(int fd, const std::string& text) {
  const ssize_t ignored = write(fd, text.data(), text.size());
  static_cast<void>(ignored);
}

// A save to target, filled with fill, in a child process on a file system without unnamed files
// (so its temporary has its hidden name from the start), stopped part way through its contents
// until let go on or killed.
class StoppedSave {
 public:
  StoppedSave(const std::string& target, std::uint8_t fill) {
    int status[2];
    int go[2];
    if (pipe(status) != 0) return;
    if (pipe(go) != 0) {
      close(status[0]);
      close(status[1]);
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      close(status[0]);
      close(go[1]);
      run(target, fill, status[1], go[0]);
    }
    close(status[1]);
    close(go[0]);
    status_ = status[0];
    go_ = go[1];
    char mark = 0;
    if (child_ < 0 || read(status_, &mark, 1) != 1) return;
    failure_ = mark == 'w' ? "" : mark == 'r' ? kRefusingFailed : "the save did not start";
  }

  ~StoppedSave() {
    if (child_ > 0) kill();
    if (status_ >= 0) close(status_);
    if (go_ >= 0) close(go_);
  }

  StoppedSave(const StoppedSave&) = delete;
  StoppedSave& operator=(const StoppedSave&) = delete;

  // Empty while the save is under way; otherwise why it is not.
  const std::string& failure() const { return failure_; }

  void kill() {
    ::kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }

  // Lets the save go on to its end; gives "saved" or what stopped it.
  std::string finish() {
    tell(go_, "g");
    std::string outcome;
    char buffer[256];
    for (ssize_t n; (n = read(status_, buffer, sizeof buffer)) > 0;)
      outcome.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? outcome : "the child died";
  }

 private:
  [[noreturn]] static void run(const std::string& target, std::uint8_t fill, int status, int go) {
    if (!testing_util::refuse({Refused::UnnamedFiles}, EOPNOTSUPP)) {
      tell(status, "r");
      _exit(0);
    }
    std::string outcome = "saved";
    try {
      saveFileSafely(target, [&](ByteSink& sink) {
        sink.write(std::vector<std::uint8_t>(2 * kMiB, fill));  // large: it goes to the file now
        tell(status, "w");
        char ignored = 0;
        static_cast<void>(read(go, &ignored, 1));
        sink.write(std::vector<std::uint8_t>(100, fill));
      });
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    tell(status, outcome);
    _exit(0);
  }

  pid_t child_ = -1;
  int status_ = -1;
  int go_ = -1;
  std::string failure_ = "the save did not start";
};

// Saves kMiB bytes of fill to target in a child process on a file system without unnamed files;
// gives "saved" or what stopped it.
std::string saveWithoutUnnamedFiles(const std::string& target, std::uint8_t fill) {
  return inChild([&] {
    if (!testing_util::refuse({Refused::UnnamedFiles}, EOPNOTSUPP))
      return std::string(kRefusingFailed);
    saveFileSafely(target, std::vector<std::uint8_t>(kMiB, fill));
    return std::string("saved");
  });
}

class DeadTemporaries : public testing::Test {
 protected:
  void SetUp() override {
    oldUmask_ = umask(022);
    writeBytes(target_, kOld);
  }
  void TearDown() override { umask(oldUmask_); }

  // The hidden names beside the target.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : folder_.names())
      if (name.starts_with(".old.bmp.") && name.size() == 15) found.push_back(name);
    return found;
  }

  TempFolder folder_;
  const std::string target_ = folder_ / "old.bmp";
  mode_t oldUmask_ = 0;
};

// Each save removes what the killed one before it left, whether it completes or is killed too.
TEST_F(DeadTemporaries, KilledSavesLeftoversAreRemovedByTheNextSave) {
  std::vector<std::string> left;
  for (const int fill : {1, 2}) {
    StoppedSave killed(target_, static_cast<std::uint8_t>(fill));
    if (killed.failure() == kRefusingFailed) GTEST_SKIP() << "the kernel takes no call filter";
    ASSERT_EQ(killed.failure(), "");
    killed.kill();
    const std::vector<std::string> now = temporaries();
    ASSERT_EQ(now.size(), 1u) << "killed save " << fill;
    EXPECT_NE(now, left);
    left = now;
  }
  EXPECT_EQ(readBytes(target_), kOld);

  EXPECT_EQ(saveWithoutUnnamedFiles(target_, 5), "saved");
  EXPECT_EQ(readBytes(target_), std::vector<std::uint8_t>(kMiB, 5));
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

// A save that is still writing, in another process, keeps its temporary through other saves of
// the same target, and then completes; a killed one's beside it goes.
TEST_F(DeadTemporaries, LiveSavesTemporaryIsKept) {
  StoppedSave live(target_, 2);
  if (live.failure() == kRefusingFailed) GTEST_SKIP() << "the kernel takes no call filter";
  ASSERT_EQ(live.failure(), "");
  const std::vector<std::string> liveNames = temporaries();
  ASSERT_EQ(liveNames.size(), 1u);
  const std::string liveTemporary = folder_ / liveNames.front();
  struct stat before {};
  ASSERT_EQ(stat(liveTemporary.c_str(), &before), 0);
  {
    StoppedSave killed(target_, 1);
    ASSERT_EQ(killed.failure(), "");
    killed.kill();
  }
  ASSERT_EQ(temporaries().size(), 2u);

  EXPECT_EQ(saveWithoutUnnamedFiles(target_, 5), "saved");
  EXPECT_EQ(readBytes(target_), std::vector<std::uint8_t>(kMiB, 5));
  EXPECT_EQ(temporaries(), liveNames);
  struct stat after {};
  ASSERT_EQ(stat(liveTemporary.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  EXPECT_EQ(live.finish(), "saved");
  const std::vector<std::uint8_t> saved = readBytes(target_);
  EXPECT_EQ(saved.size(), 2 * kMiB + 100);
  EXPECT_TRUE(saved == std::vector<std::uint8_t>(2 * kMiB + 100, 2));
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

// One run saving several results into a folder finds each result's leftovers, whichever save
// first looked at the folder.
TEST_F(DeadTemporaries, EachSaveOfARunRemovesItsTargetsLeftovers) {
  const std::string other = folder_ / "other.bmp";
  for (const std::string& target : {target_, other}) {
    StoppedSave killed(target, 1);
    if (killed.failure() == kRefusingFailed) GTEST_SKIP() << "the kernel takes no call filter";
    ASSERT_EQ(killed.failure(), "");
    killed.kill();
  }
  ASSERT_EQ(folder_.names().size(), 3u);  // old.bmp and the two temporaries
  const std::string outcome = inChild([&] {
    if (!testing_util::refuse({Refused::UnnamedFiles}, EOPNOTSUPP))
      return std::string(kRefusingFailed);
    saveFileSafely(target_, std::vector<std::uint8_t>(100, 5));
    std::string between;
    for (const std::string& name : folder_.names()) between += name.substr(0, 11) + ",";
    saveFileSafely(other, std::vector<std::uint8_t>(100, 6));
    return between;
  });
  EXPECT_EQ(outcome, ".other.bmp.,old.bmp,");
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"old.bmp", "other.bmp"}));
}

// The same within one process: another thread's save of the same target is live too.
TEST_F(DeadTemporaries, LiveSaveOfAnotherThreadIsKept) {
  const std::string outcome = inChild([&] {
    if (!testing_util::refuse({Refused::UnnamedFiles}, EOPNOTSUPP))
      return std::string(kRefusingFailed);
    std::promise<void> writing;
    std::promise<void> goOn;
    std::string first = "saved";
    std::thread live([&] {
      try {
        saveFileSafely(target_, [&](ByteSink& sink) {
          sink.write(std::vector<std::uint8_t>(2 * kMiB, 2));
          writing.set_value();
          goOn.get_future().wait();
          sink.write(std::vector<std::uint8_t>(100, 2));
        });
      } catch (const std::exception& e) {
        first = e.what();
      }
    });
    writing.get_future().wait();
    std::string second = "saved";
    try {
      saveFileSafely(target_, std::vector<std::uint8_t>(kMiB, 5));
    } catch (const std::exception& e) {
      second = e.what();
    }
    const std::size_t shown = temporaries().size();
    goOn.set_value();
    live.join();
    return first + ", " + second + ", " + std::to_string(shown) + " shown";
  });
  if (outcome == kRefusingFailed) GTEST_SKIP() << "the kernel takes no call filter";
  EXPECT_EQ(outcome, "saved, saved, 1 shown");
  EXPECT_EQ(readBytes(target_).size(), 2 * kMiB + 100);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

// Names that only look like a dead save's temporary of old.bmp are never touched, while one that
// is, beside them, is removed by the same save.
struct LookAlikeCase {
  const char* name;
  // Makes the look-alike in folder; gives why it cannot, to skip. Sets held to a descriptor to
  // keep open through the save.
  std::string (*make)(const TempFolder& folder, int& held);
};

void PrintTo(const LookAlikeCase& row, std::ostream* os) {
  *os << row.name;
}

std::string makeFile(const std::string& path) {
  writeBytes(path, kOld);
  return "";
}

std::string otherTarget(const TempFolder& folder, int&) {
  return makeFile(folder / ".other.bmp.Ab12Cd");
}
std::string fiveDrawn(const TempFolder& folder, int&) {
  return makeFile(folder / ".old.bmp.Ab12C");
}
std::string sevenDrawn(const TempFolder& folder, int&) {
  return makeFile(folder / ".old.bmp.Ab12Cde");
}
std::string notALetterOrDigit(const TempFolder& folder, int&) {
  return makeFile(folder / ".old.bmp.Ab-2Cd");
}
std::string notHidden(const TempFolder& folder, int&) {
  return makeFile(folder / "old.bmp.Ab12Cd");
}
std::string longerTarget(const TempFolder& folder, int&) {
  return makeFile(folder / ".old.bmp.bak.Ab12Cd");
}
std::string inAnotherFolder(const TempFolder& folder, int&) {
  std::filesystem::create_directory(folder / "sub");
  return makeFile(folder / "sub/.old.bmp.Ab12Cd");
}
std::string aFolder(const TempFolder& folder, int&) {
  std::filesystem::create_directory(folder / ".old.bmp.Ab12Cd");
  return makeFile(folder / ".old.bmp.Ab12Cd/inside");
}
std::string aFifo(const TempFolder& folder, int&) {
  const std::string path = folder / ".old.bmp.Ab12Cd";
  return mkfifo(path.c_str(), 0600) == 0 ? "" : std::strerror(errno);
}
std::string aSymbolicLink(const TempFolder& folder, int&) {
  makeFile(folder / "kept.bin");
  std::filesystem::create_symlink("kept.bin", folder / ".old.bmp.Ab12Cd");
  return "";
}
std::string withAnotherLink(const TempFolder& folder, int&) {
  makeFile(folder / "kept.bin");
  std::filesystem::create_hard_link(folder / "kept.bin", folder / ".old.bmp.Ab12Cd");
  return "";
}
std::string anotherUsers(const TempFolder& folder, int&) {
  const std::string path = folder / ".old.bmp.Ab12Cd";
  makeFile(path);
  constexpr uid_t kNobody = 65534;
  if (chown(path.c_str(), kNobody, kNobody) != 0)
    return std::string("chown: ") + std::strerror(errno);
  return "";
}
// As a save on a kernel without open file description locks holds it: the process's own lock.
std::string lockedByAProcess(const TempFolder& folder, int& held) {
  const std::string path = folder / ".old.bmp.Ab12Cd";
  makeFile(path);
  held = open(path.c_str(), O_RDWR | O_CLOEXEC);
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (held < 0 || fcntl(held, F_SETLK, &lock) != 0)
    return std::string("lock: ") + std::strerror(errno);
  return "";
}

// Every path under root (links not followed), with its inode.
std::map<std::string, ino_t> inodes(const std::filesystem::path& root) {
  std::map<std::string, ino_t> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0)
      found[std::filesystem::relative(entry.path(), root).string()] = info.st_ino;
  }
  return found;
}

class LookAlike : public DeadTemporaries, public testing::WithParamInterface<LookAlikeCase> {};

TEST_P(LookAlike, IsLeftAsItIs) {
  int held = -1;
  const std::string why = GetParam().make(folder_, held);
  if (!why.empty()) {
    if (held >= 0) close(held);
    GTEST_SKIP() << why;
  }
  std::map<std::string, ino_t> expected = inodes(folder_.path());
  expected.erase("old.bmp");
  makeFile(folder_ / ".old.bmp.Zz9Yy8");  // a dead save's

  const std::string outcome = saveWithoutUnnamedFiles(target_, 5);
  if (held >= 0) close(held);
  if (outcome == kRefusingFailed) GTEST_SKIP() << "the kernel takes no call filter";
  EXPECT_EQ(outcome, "saved");
  std::map<std::string, ino_t> left = inodes(folder_.path());
  EXPECT_EQ(left.count(".old.bmp.Zz9Yy8"), 0u) << "the dead save's temporary stayed";
  left.erase("old.bmp");
  EXPECT_EQ(left, expected);
}

INSTANTIATE_TEST_SUITE_P(Names, LookAlike,
                         testing::Values(LookAlikeCase{"OtherTargetsTemporary", otherTarget},
                                         LookAlikeCase{"FiveDrawnCharacters", fiveDrawn},
                                         LookAlikeCase{"SevenDrawnCharacters", sevenDrawn},
                                         LookAlikeCase{"NotALetterOrDigit", notALetterOrDigit},
                                         LookAlikeCase{"NotHidden", notHidden},
                                         LookAlikeCase{"LongerTargetsTemporary", longerTarget},
                                         LookAlikeCase{"InAnotherFolder", inAnotherFolder},
                                         LookAlikeCase{"Folder", aFolder},
                                         LookAlikeCase{"Fifo", aFifo},
                                         LookAlikeCase{"SymbolicLink", aSymbolicLink},
                                         LookAlikeCase{"WithAnotherLink", withAnotherLink},
                                         LookAlikeCase{"AnotherUsers", anotherUsers},
                                         LookAlikeCase{"LockedByAProcess", lockedByAProcess}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
