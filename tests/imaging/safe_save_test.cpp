#include "imaging/safe_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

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

// Runs the save in a child process whose files may grow to limit bytes only, as on a full disk:
// writing fails part way. Gives the message of the FileError the save threw.
std::string fileErrorUnderSizeLimit(rlim_t limit, const std::function<void()>& save) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(pipeEnds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limits{limit, limit};
    setrlimit(RLIMIT_FSIZE, &limits);
    int status = 1;
    std::string message = "no error";
    try {
      save();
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
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << message;
  return message;
}

TEST_F(SafeSave, DiskFullKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string target = folder_ / "full.bmp";
  writeBytes(target, kOld);
  const std::string message = fileErrorUnderSizeLimit(
      4096, [&] { saveFileSafely(target, std::vector<std::uint8_t>(1 << 20, 0xEE)); });
  expectFileError(message, target, EFBIG);
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"full.bmp"});
}

// Contents made piece by piece, as a bitmap's rows are.

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes that tell where in the file they belong, so a piece lost, repeated or moved shows.
std::vector<std::uint8_t> patterned(std::size_t size, std::size_t start) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t at = start + i;
    bytes[i] = static_cast<std::uint8_t>(at ^ at >> 8 ^ at >> 16);
  }
  return bytes;
}

TEST_F(SafeSave, PiecesOfAnySizeArriveWholeAndInOrder) {
  // Small pieces gathered until they fill a block or run past it, large pieces (64 KiB and
  // more) passed straight on after what was gathered before them, and an empty piece.
  const std::size_t sizes[] = {3,   kMiB,          kMiB - 3, 2 * kMiB + 7, 1,    0,
                               100, 64 * 1024 - 1, 700,      64 * 1024,    kMiB, 5000};
  std::vector<std::uint8_t> expected;
  saveFileSafely(folder_ / "pieces.bmp", [&](ByteSink& sink) {
    for (const std::size_t size : sizes) {
      const std::vector<std::uint8_t> piece = patterned(size, expected.size());
      sink.write(piece);
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
  });
  const std::vector<std::uint8_t> saved = readBytes(folder_ / "pieces.bmp");
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"pieces.bmp"});
}

TEST_F(SafeSave, DiskFullPartWayThroughThePiecesKeepsTheOldFile) {
  const std::string target = folder_ / "full.bmp";
  writeBytes(target, kOld);
  // Several blocks reach the file before it is full.
  const std::string message = fileErrorUnderSizeLimit(3 * kMiB, [&] {
    saveFileSafely(target, [](ByteSink& sink) {
      const std::vector<std::uint8_t> row(24576, 0xEE);
      for (int i = 0; i < 200; ++i) sink.write(row);
    });
  });
  expectFileError(message, target, EFBIG);
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"full.bmp"});
}

// What stops the contents being made stops the save, and reaches the caller as it was thrown.
TEST_F(SafeSave, FailureWhileMakingTheContentsKeepsTheOldFile) {
  const std::string target = folder_ / "old.bmp";
  writeBytes(target, kOld);
  const std::string reason = "Not enough memory for the rows";
  try {
    saveFileSafely(target, [&](ByteSink& sink) {
      sink.write(std::vector<std::uint8_t>(3 * kMiB, 1));
      throw ImagingError(reason);
    });
    ADD_FAILURE() << "the save went on";
  } catch (const FileError& e) {
    ADD_FAILURE() << "replaced by a file error: " << e.what();
  } catch (const ImagingError& e) {
    EXPECT_EQ(e.what(), reason);
  }
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

}  // namespace
}  // namespace vorrelind
