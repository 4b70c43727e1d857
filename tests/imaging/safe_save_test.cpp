#include "imaging/safe_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "imaging/errors.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::readBytes;
using testing_util::TempFolder;
using testing_util::writeBytes;

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};

mode_t modeOf(const std::string& fileName) {
  struct stat info {};
  EXPECT_EQ(stat(fileName.c_str(), &info), 0) << fileName;
  return info.st_mode & 07777;
}

class SafeSave : public testing::Test {
 protected:
  void SetUp() override { oldUmask_ = umask(022); }
  void TearDown() override { umask(oldUmask_); }

  TempFolder folder_;
  mode_t oldUmask_ = 0;
};

TEST_F(SafeSave, NewFileGetsItsBytesAndNormalPermissions) {
  const std::string target = folder_ / "new.bmp";
  const std::vector<std::uint8_t> bytes(100000, 0x5A);
  saveFileSafely(target, bytes);
  EXPECT_EQ(readBytes(target), bytes);
  EXPECT_EQ(modeOf(target), 0644u);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"new.bmp"});
}

TEST_F(SafeSave, ReplacedFileKeepsItsPermissions) {
  const std::string target = folder_ / "old.bmp";
  writeBytes(target, kOld);
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  saveFileSafely(target, std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(readBytes(target), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(modeOf(target), 0604u);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

TEST_F(SafeSave, RelativeNameResolvesInTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  saveFileSafely("here.bmp", std::vector<std::uint8_t>{7});
  std::filesystem::current_path(previous);
  EXPECT_EQ(readBytes(folder_ / "here.bmp"), std::vector<std::uint8_t>{7});
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"here.bmp"});
}

TEST_F(SafeSave, SymbolicLinkIsSavedThrough) {
  std::filesystem::create_directory(folder_ / "real");
  writeBytes(folder_ / "real/canvas.bmp", kOld);
  std::filesystem::create_symlink("real/canvas.bmp", folder_ / "link.bmp");
  saveFileSafely(folder_ / "link.bmp", std::vector<std::uint8_t>{9, 9});
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.bmp"));
  EXPECT_EQ(readBytes(folder_ / "real/canvas.bmp"), (std::vector<std::uint8_t>{9, 9}));
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"link.bmp", "real"}));
}

TEST_F(SafeSave, LongestFileNameStillSaves) {
  const std::string name = std::string(255 - 4, 'n') + ".bmp";
  saveFileSafely(folder_ / name, kOld);
  EXPECT_EQ(readBytes(folder_ / name), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{name});
}

void expectFileError(const std::string& message, const std::string& target, int error) {
  EXPECT_NE(message.find("Cannot write file " + target), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(error)), std::string::npos) << message;
}

TEST_F(SafeSave, FolderThatDoesNotExist) {
  const std::string target = folder_ / "missing/out.bmp";
  try {
    saveFileSafely(target, kOld);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const FileError& e) {
    expectFileError(e.what(), target, ENOENT);
  }
  EXPECT_TRUE(folder_.names().empty());
}

TEST_F(SafeSave, TargetThatIsAFolderIsLeftAloneAndNoTemporaryRemains) {
  const std::string target = folder_ / "taken.bmp";
  std::filesystem::create_directory(target);
  writeBytes(target + "/inside", kOld);
  try {
    saveFileSafely(target, std::vector<std::uint8_t>(5000, 1));
    ADD_FAILURE() << "replaced a folder";
  } catch (const FileError& e) {
    expectFileError(e.what(), target, EISDIR);
  }
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"taken.bmp"});
  EXPECT_EQ(readBytes(target + "/inside"), kOld);
}

// A full disk, as the file-size limit makes it: the write fails part way.
TEST_F(SafeSave, DiskFullKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string target = folder_ / "full.bmp";
  writeBytes(target, kOld);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = 1;
    std::string message = "no error";
    try {
      saveFileSafely(target, std::vector<std::uint8_t>(1 << 20, 0xEE));
    } catch (const FileError& e) {
      message = e.what();
      status = 0;
    } catch (...) {
      message = "not a FileError";
    }
    const ssize_t ignored = write(pipeEnds[1], message.data(), message.size());
    static_cast<void>(ignored);
    _exit(status);
  }
  close(pipeEnds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << message;
  expectFileError(message, target, EFBIG);
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"full.bmp"});
}

}  // namespace
}  // namespace vorrelind
