#include "imaging/files/safe_save.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "imaging/errors.h"
#include "tests/imaging/refused_calls.h"
#include "tests/imaging/save_in_child.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

using testing_util::inChild;
using testing_util::kFileErrorMark;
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

void expectNotRegular(const std::string& message, const std::string& target) {
  EXPECT_NE(message.find("Cannot write file " + target + ": " + target + " is not a regular file"),
            std::string::npos)
      << message;
}

TEST_F(SafeSave, TargetThatIsAFolderIsLeftAloneAndNoTemporaryRemains) {
  const std::string target = folder_ / "taken.bmp";
  std::filesystem::create_directory(target);
  writeBytes(target + "/inside", kOld);
  try {
    saveFileSafely(target, std::vector<std::uint8_t>(5000, 1));
    ADD_FAILURE() << "replaced a folder";
  } catch (const FileError& e) {
    expectNotRegular(e.what(), target);
  }
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"taken.bmp"});
  EXPECT_EQ(readBytes(target + "/inside"), kOld);
}

// Runs the save in a child process whose files may grow to limit bytes only, as on a full disk:
// writing fails part way. Gives the message of the FileError the save threw.
std::string fileErrorUnderSizeLimit(rlim_t limit, const std::function<void()>& save) {
  const std::string outcome = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limits{limit, limit};
    setrlimit(RLIMIT_FSIZE, &limits);
    save();
    return std::string("no error");
  });
  EXPECT_EQ(outcome.rfind(kFileErrorMark, 0), 0u) << outcome;
  return outcome;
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

// Anything but a regular file at the target is refused and left as it is: a rename would put a
// file in its place (as root, over /dev/null).
struct NotRegularCase {
  const char* name;
  // Makes the node at path; gives why it cannot, to skip.
  std::string (*make)(const std::string& path);
  bool throughLink;  // saved to a link that names the node
};

void PrintTo(const NotRegularCase& row, std::ostream* os) {
  *os << row.name;
}

std::string makeFifo(const std::string& path) {
  return mkfifo(path.c_str(), 0644) == 0 ? "" : std::strerror(errno);
}

std::string makeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return "no socket";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  return bound == 0 ? "" : std::strerror(errno);
}

std::string makeCharacterDevice(const std::string& path) {
  // The numbers of /dev/null; only a privileged user may make a device node.
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return "";
  return std::string("mknod: ") + std::strerror(errno);
}

class NotRegularTarget : public SafeSave, public testing::WithParamInterface<NotRegularCase> {};

TEST_P(NotRegularTarget, IsRefusedAndLeftAsItIs) {
  const NotRegularCase& row = GetParam();
  const std::string node = folder_ / "node";
  if (const std::string why = row.make(node); !why.empty()) GTEST_SKIP() << why;
  struct stat before {};
  ASSERT_EQ(lstat(node.c_str(), &before), 0);
  const std::string target = row.throughLink ? folder_ / "link.bmp" : node;
  if (row.throughLink) std::filesystem::create_symlink("node", target);
  const std::vector<std::string> names = folder_.names();

  try {
    saveFileSafely(target, std::vector<std::uint8_t>(5000, 1));
    ADD_FAILURE() << "replaced the node";
  } catch (const FileError& e) {
    expectNotRegular(e.what(), target);
  }
  struct stat after {};
  ASSERT_EQ(lstat(node.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (row.throughLink) {
    EXPECT_TRUE(std::filesystem::is_symlink(target));
  }
  EXPECT_EQ(folder_.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Nodes, NotRegularTarget,
                         testing::Values(NotRegularCase{"Fifo", makeFifo, false},
                                         NotRegularCase{"Socket", makeSocket, false},
                                         NotRegularCase{"CharacterDevice", makeCharacterDevice,
                                                        false},
                                         NotRegularCase{"LinkToAFifo", makeFifo, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A symbolic link is saved through to the path it names, even one that does not exist yet; the
// links stay links.
struct LinkCase {
  const char* name;
  // Links made in order, name and what it names; a target starting with '/' is written as an
  // absolute path into the test's folder.
  std::vector<std::pair<std::string, std::string>> links;
  const char* folder;   // made first, when not null
  const char* written;  // the file that gets the bytes; null: the save fails
  int error;            // the failure's reason
};

void PrintTo(const LinkCase& row, std::ostream* os) {
  *os << row.name;
}

class LinkTarget : public SafeSave, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTarget, IsSavedThroughOrRefused) {
  const LinkCase& row = GetParam();
  if (row.folder != nullptr) std::filesystem::create_directory(folder_ / row.folder);
  for (const auto& [link, named] : row.links)
    std::filesystem::create_symlink(named.starts_with('/') ? folder_ / named.substr(1) : named,
                                    folder_ / link);
  const std::string target = folder_ / row.links.front().first;
  try {
    saveFileSafely(target, kOld);
    EXPECT_NE(row.written, nullptr) << "saved";
  } catch (const FileError& e) {
    EXPECT_EQ(row.written, nullptr) << e.what();
    expectFileError(e.what(), target, row.error);
  }
  for (const auto& link : row.links)
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / link.first)) << link.first;
  // The folder holds the links, the folders made and the file written, and nothing else.
  std::set<std::string> names;
  const auto top = [](const std::string& path) { return path.substr(0, path.find('/')); };
  for (const auto& link : row.links) names.insert(top(link.first));
  if (row.folder != nullptr) names.insert(row.folder);
  if (row.written != nullptr) {
    EXPECT_EQ(readBytes(folder_ / row.written), kOld);
    EXPECT_EQ(modeOf(folder_ / row.written), 0644u);
    names.insert(top(row.written));
  }
  EXPECT_EQ(folder_.names(), std::vector<std::string>(names.begin(), names.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTarget,
    testing::Values(
        LinkCase{"Dangling", {{"out.bmp", "made.bmp"}}, nullptr, "made.bmp", 0},
        LinkCase{"DanglingAbsolute", {{"out.bmp", "/made.bmp"}}, nullptr, "made.bmp", 0},
        LinkCase{"ChainIntoAFolder",
                 {{"out.bmp", "hop"}, {"hop", "sub/made.bmp"}},
                 "sub",
                 "sub/made.bmp",
                 0},
        LinkCase{"ChainBackOutOfAFolder",
                 {{"out.bmp", "sub/hop"}, {"sub/hop", "../made.bmp"}},
                 "sub",
                 "made.bmp",
                 0},
        LinkCase{"IntoAMissingFolder", {{"out.bmp", "missing/made.bmp"}}, nullptr, nullptr, ENOENT},
        LinkCase{"Loop", {{"out.bmp", "hop"}, {"hop", "out.bmp"}}, nullptr, nullptr, ELOOP}),
    [](const auto& row) { return std::string(row.param.name); });

// What a save into folder shows of itself while its contents are being made, as names
// joined by ',' beside the old file (named old.bmp). The old file's permissions are 0604.
std::string namesShownWhileWriting(const TempFolder& folder) {
  const std::string target = folder / "old.bmp";
  writeBytes(target, kOld);
  chmod(target.c_str(), 0604);
  std::string shown;
  saveFileSafely(target, [&](ByteSink& sink) {
    sink.write(std::vector<std::uint8_t>(3 * kMiB, 1));  // past the first block
    for (const std::string& name : folder.names())
      if (name != "old.bmp") shown += name + ",";
    sink.write(std::vector<std::uint8_t>(100, 2));
  });
  return shown;
}

void expectReplaced(const TempFolder& folder) {
  const std::vector<std::uint8_t> saved = readBytes(folder / "old.bmp");
  ASSERT_EQ(saved.size(), 3 * kMiB + 100);
  EXPECT_EQ(saved.front(), 1);
  EXPECT_EQ(saved.back(), 2);
  EXPECT_EQ(modeOf(folder / "old.bmp"), 0604u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"old.bmp"});
}

// Where the file system makes unnamed files, a save shows nothing until complete: a process
// killed part way leaves nothing behind.
TEST_F(SafeSave, UnnamedTemporaryShowsNothingWhileWriting) {
  if (!testing_util::makesUnnamedFiles(folder_.path()))
    GTEST_SKIP() << folder_.path() << " is on a file system without unnamed files";
  EXPECT_EQ(namesShownWhileWriting(folder_), "");
  expectReplaced(folder_);
}

// Where the file system refuses unnamed files, with any of the errors a file system or an older
// kernel gives, the save goes through the hidden named temporary.
class UnnamedFilesRefused : public SafeSave, public testing::WithParamInterface<int> {};

TEST_P(UnnamedFilesRefused, SaveUsesAHiddenNamedTemporary) {
  const std::string shown = inChild([&] {
    if (!testing_util::refuse({testing_util::Refused::UnnamedFiles}, GetParam()))
      return std::string("refusing failed");
    return namesShownWhileWriting(folder_);
  });
  if (shown == "refusing failed") GTEST_SKIP() << "the kernel takes no call filter";
  EXPECT_TRUE(shown.starts_with(".old.bmp.") && shown.size() == 16) << shown;
  expectReplaced(folder_);
}

INSTANTIATE_TEST_SUITE_P(Errors, UnnamedFilesRefused, testing::Values(EOPNOTSUPP, EISDIR, EINVAL),
                         [](const auto& row) { return std::string(strerrorname_np(row.param)); });

// A hidden named temporary is removed when making the contents fails.
TEST_F(SafeSave, NamedTemporaryIsRemovedWhenTheContentsFail) {
  const std::string target = folder_ / "old.bmp";
  writeBytes(target, kOld);
  const std::string outcome = inChild([&] {
    if (!testing_util::refuse({testing_util::Refused::UnnamedFiles}, EOPNOTSUPP))
      return std::string("refusing failed");
    saveFileSafely(target, [](ByteSink& sink) {
      sink.write(std::vector<std::uint8_t>(3 * kMiB, 1));
      throw ImagingError("no more rows");
    });
    return std::string("saved");
  });
  if (outcome == "refusing failed") GTEST_SKIP() << "the kernel takes no call filter";
  EXPECT_EQ(outcome, "not a FileError: no more rows");
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

// A save whose last steps (the flush to disk, the name given to the temporary, the rename over
// the target) fail keeps the old file and leaves no name behind, from either kind of temporary.
struct LastStepCase {
  const char* name;
  testing_util::Refused step;
  bool named;  // on a file system without unnamed files
};

void PrintTo(const LastStepCase& row, std::ostream* os) {
  *os << row.name;
}

class LastStepFails : public SafeSave, public testing::WithParamInterface<LastStepCase> {};

TEST_P(LastStepFails, KeepsTheOldFileAndLeavesNothing) {
  const LastStepCase& row = GetParam();
  const std::string target = folder_ / "old.bmp";
  writeBytes(target, kOld);
  const std::string outcome = inChild([&] {
    using testing_util::refuse;
    if ((row.named && !refuse({testing_util::Refused::UnnamedFiles}, EOPNOTSUPP)) ||
        !refuse({row.step}, EIO))
      return std::string("refusing failed");
    saveFileSafely(target, std::vector<std::uint8_t>(kMiB, 3));
    return std::string("saved");
  });
  if (outcome == "refusing failed") GTEST_SKIP() << "the kernel takes no call filter";
  expectFileError(outcome, target, EIO);
  EXPECT_EQ(readBytes(target), kOld);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

using testing_util::Refused;
INSTANTIATE_TEST_SUITE_P(Steps, LastStepFails,
                         testing::Values(LastStepCase{"UnnamedNotFlushed", Refused::Flushes, false},
                                         LastStepCase{"NamedNotFlushed", Refused::Flushes, true},
                                         LastStepCase{"UnnamedNotLinked", Refused::Links, false},
                                         LastStepCase{"UnnamedNotRenamed", Refused::Renames, false},
                                         LastStepCase{"NamedNotRenamed", Refused::Renames, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The replaced file's whole mode is kept, the set-user-ID, set-group-ID and sticky bits included,
// through either kind of temporary.
struct ModeCase {
  const char* name;
  mode_t mode;
  bool named;  // on a file system without unnamed files
};

void PrintTo(const ModeCase& row, std::ostream* os) {
  *os << row.name;
}

// Takes from the process the privilege (held by root) whose want makes a write clear the
// set-user-ID and set-group-ID bits, so that a mode given before the contents shows as it would to
// any other user. False when the process cannot tell its privileges.
bool writeAsAnyUser() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_FSETID / 32].effective &= ~(1u << (CAP_FSETID % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

class ReplacedMode : public SafeSave, public testing::WithParamInterface<ModeCase> {};

TEST_P(ReplacedMode, IsKeptWhole) {
  const ModeCase& row = GetParam();
  const std::string target = folder_ / "old.bmp";
  writeBytes(target, kOld);
  ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
  ASSERT_EQ(modeOf(target), row.mode);
  const std::string outcome = inChild([&] {
    if (row.named && !testing_util::refuse({Refused::UnnamedFiles}, EOPNOTSUPP))
      return std::string("refusing failed");
    if (!writeAsAnyUser()) return std::string("capset failed");
    saveFileSafely(target, std::vector<std::uint8_t>(kMiB, 4));
    return std::string("saved");
  });
  if (outcome == "refusing failed") GTEST_SKIP() << "the kernel takes no call filter";
  ASSERT_EQ(outcome, "saved");
  EXPECT_EQ(readBytes(target), std::vector<std::uint8_t>(kMiB, 4));
  EXPECT_EQ(modeOf(target), row.mode);
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"old.bmp"});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReplacedMode,
    testing::Values(ModeCase{"SetUserId", 04754, false}, ModeCase{"SetGroupId", 02754, false},
                    ModeCase{"Sticky", 01604, false}, ModeCase{"AllThree", 07755, false},
                    ModeCase{"AllThreeNamed", 07755, true}, ModeCase{"ReadOnlyNamed", 0444, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
