// Inputs that are not regular files, and files refused before they are read: each reader, as
// the window and the batch tool reach it through TPicture::LoadFromFile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_limits.h"
#include "imaging/errors.h"
#include "imaging/picture.h"
#include "tests/imaging/temp_folder_util.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;

const char* const kExtensions[] = {"bmp", "ico", "wmf", "emf"};

// Kills the test program, rather than let it hang, should a load block.
class Watchdog {
 public:
  Watchdog() { alarm(30); }
  ~Watchdog() { alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

// What a file of each kind is refused with, the file's name in front.
enum class Kind { Fifo, DevZero, DevUrandom, DevNull, Folder };

struct KindCase {
  const char* name;
  Kind kind;
  const char* message;  // after the file's name
};

void PrintTo(const KindCase& row, std::ostream* out) {
  *out << row.name;
}

const KindCase kKinds[] = {
    {"Fifo", Kind::Fifo, " is not a regular file"},
    {"DevZero", Kind::DevZero, " is not a regular file"},
    {"DevUrandom", Kind::DevUrandom, " is not a regular file"},
    {"DevNull", Kind::DevNull, " is not a regular file"},
    {"Folder", Kind::Folder, ": Is a directory"},
};

// Makes path a file of the kind: devices are reached through a link with the picture's name.
void make(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      return;
    case Kind::DevZero:
      fs::create_symlink("/dev/zero", path);
      return;
    case Kind::DevUrandom:
      fs::create_symlink("/dev/urandom", path);
      return;
    case Kind::DevNull:
      fs::create_symlink("/dev/null", path);
      return;
    case Kind::Folder:
      fs::create_directory(path);
      return;
  }
}

class NotRegularFiles : public ::testing::TestWithParam<std::tuple<KindCase, const char*>> {};

// Refused at once, without blocking on a FIFO or reading a device.
TEST_P(NotRegularFiles, AreRefusedAtOnce) {
  const auto& [row, extension] = GetParam();
  const testing_util::TempFolder folder;
  const std::string path = folder / (std::string("input.") + extension);
  make(row.kind, path);
  TPicture picture;
  const Watchdog watchdog;
  try {
    picture.LoadFromFile(path);
    ADD_FAILURE() << path << " was read";
  } catch (const FileError& e) {
    const std::string expected =
        row.kind == Kind::Folder ? "Cannot open file " + path + row.message : path + row.message;
    EXPECT_EQ(std::string(e.what()), expected);
  }
  EXPECT_TRUE(picture.Empty());
}

INSTANTIATE_TEST_SUITE_P(EachKindAndExtension, NotRegularFiles,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kExtensions)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "_" +
                                  std::get<1>(row.param);
                         });

// The bytes this process has read so far, as the kernel counts them.
std::uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "/proc/self/io gives no read count";
  return 0;
}

// A sparse file of `size` bytes that starts with `start`.
void writeSparse(const std::string& path, const std::vector<std::uint8_t>& start,
                 std::uint64_t size) {
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(start.data()),
              static_cast<std::streamsize>(start.size()));
  }
  fs::resize_file(path, size);
}

struct StartCase {
  const char* name;
  const char* extension;
  std::vector<std::uint8_t> start;
  std::uint64_t size;
  const char* reason;  // part of the message
};

void PrintTo(const StartCase& row, std::ostream* out) {
  *out << row.name;
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Under the cap of every reader.
constexpr std::uint64_t kLarge = 48 * kMiB;
// A valid start of each kind: a file header and a 40-byte bitmap header of 1 x 1 at 24 bits; an
// icon directory of one image; a Windows metafile header.
const std::vector<std::uint8_t> kBmpStart = {'B', 'M', 0,  0, 0,  0, 0, 0, 0, 0, 54, 0,
                                             0,   0,   40, 0, 0,  0, 1, 0, 0, 0, 1,  0,
                                             0,   0,   1,  0, 24, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kIconStart = {0, 0, 1, 0, 1, 0};
const std::vector<std::uint8_t> kWmfStart = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> bytes, std::size_t at,
                                   std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

const StartCase kStarts[] = {
    {"BmpSignature", "bmp", {'X', 'X'}, kLarge, "does not start with \"BM\""},
    {"BmpHeaderSize", "bmp", withByte(kBmpStart, 14, 99), kLarge, "header size 99"},
    {"BmpBitCount", "bmp", withByte(kBmpStart, 28, 7), kLarge, "bit count 7"},
    {"IconDirectory",
     "ico",
     {'X', 'X', 'X', 'X', 'X', 'X'},
     kLarge,
     "does not start with an icon directory"},
    {"IconNoImages", "ico", withByte(kIconStart, 4, 0), kLarge, "lists no images"},
    {"WmfHeader", "wmf", {'X', 'X'}, kLarge, "neither a Windows metafile header"},
    {"WmfVersion", "wmf", withByte(kWmfStart, 5, 2), kLarge, "neither a Windows metafile header"},
    {"EmfHeader", "emf", {'X', 'X'}, kLarge, "neither a Windows metafile header"},
    {"BmpPastCap", "bmp", kBmpStart, kMaxBmpFileBytes + 1,
     "more than the largest bitmap this program reads"},
    {"IconPastCap", "ico", kIconStart, 80 * kMiB + 1,
     "more than the largest icon file this program reads (83886080 bytes)"},
    {"WmfPastCap", "wmf", kWmfStart, 64 * kMiB + 1,
     "more than the largest metafile this program reads (67108864 bytes)"},
};

class BadStarts : public ::testing::TestWithParam<StartCase> {};

// A large file its first bytes (or its size) already refuse is refused without being read on.
TEST_P(BadStarts, AreRefusedFromTheFirstBytes) {
  const StartCase& row = GetParam();
  const testing_util::TempFolder folder;
  const std::string path = folder / (std::string("large.") + row.extension);
  writeSparse(path, row.start, row.size);
  TPicture picture;
  const std::uint64_t before = bytesRead();
  try {
    picture.LoadFromFile(path);
    ADD_FAILURE() << path << " was read";
  } catch (const InvalidImage& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind(path + " is not a valid ", 0), 0u) << message;
    EXPECT_NE(message.find(row.reason), std::string::npos) << message;
  }
  EXPECT_LT(bytesRead() - before, 64 * 1024u);
}

INSTANTIATE_TEST_SUITE_P(EachReader, BadStarts, ::testing::ValuesIn(kStarts),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
