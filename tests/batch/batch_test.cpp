// Runs the real vorrelind-batch on real files in a temporary folder, and holds its results to
// what the window writes: ProjectFisheye into the canvas picture, then the picture's SaveToFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/bmp/bmp_io.h"
#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye.h"
#include "tests/batch/file_text.h"
#include "tests/batch/run_tool.h"

namespace fs = std::filesystem;
using namespace vorrelind;

namespace {

using testing_util::Outcome;
using testing_util::readText;
using testing_util::runBatch;

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A texture whose every texel differs from its neighbours, so a wrong texel shows.
void writeTexture(const fs::path& file, int width, int height) {
  TBitmap bitmap(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.setPixel(x, y,
                      rgbColor(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                               static_cast<std::uint8_t>(x * y + 50)));
  writeBmpFile(bitmap, file.string());
}

// What the window saves for this texture, canvas file (none: the new black N x N canvas the
// tool makes, which is the sample canvas file's content) and N.
std::string windowResult(const fs::path& texture, const std::optional<fs::path>& canvasFile,
                         std::int32_t N, const fs::path& saveAs) {
  TPicture textureImage;
  textureImage.LoadFromFile(texture.string());
  TPicture canvasImage;
  if (canvasFile)
    canvasImage.LoadFromFile(canvasFile->string());
  else
    canvasImage.Assign(std::make_unique<TBitmap>(N, N, 24));
  ProjectFisheye([&]() -> TBitmap& { return textureImage.BitmapForPixels(512, 256); },
                 [&]() -> TBitmap& { return canvasImage.BitmapForPixels(256, 256); }, N,
                 textureImage.Width(), [](std::int64_t) {});
  canvasImage.SaveToFile(saveAs.string());
  return readText(saveAs);
}

// A 2 x 2 icon: a picture of width 2 that has no pixel access.
std::string iconFile() {
  const auto u16 = [](unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  const auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  const std::string image = u32(40) + u32(2) + u32(4) + u16(1) + u16(32) + u32(0) + u32(0) +
                            u32(0) + u32(0) + u32(0) + u32(0) + std::string(16, '\x7F') +
                            std::string(8, '\0');
  return u16(0) + u16(1) + u16(1) + std::string{2, 2, 0, 0} + u16(1) + u16(32) +
         u32(static_cast<unsigned>(image.size())) + u32(22) + image;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/', which must not become a folder of its own.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    root_ =
        fs::temp_directory_path() / ("vorrelind-batch-" + std::to_string(getpid()) + "-" + test);
    fs::remove_all(root_);
    folder_ = root_ / "work";
    fs::create_directories(folder_);
    fs::create_directories(root_ / "expected");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path at(const std::string& name) const { return folder_ / name; }
  std::string expected(const std::string& texture, const std::optional<std::string>& canvas,
                       std::int32_t N) const {
    return windowResult(at(texture), canvas ? std::optional(at(*canvas)) : std::nullopt, N,
                        root_ / "expected" / "result.bmp");
  }
  Outcome run(const std::vector<std::string>& args, void (*limits)() = nullptr) const {
    return runBatch(folder_, args, limits);
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(BatchTest, SingleTextureIsSavedUnderTheWindowsNameWithTheWindowsBytes) {
  writeTexture(at("sky.bmp"), 96, 40);
  const Outcome result = run({"-n", "61", "sky.bmp"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");  // not a terminal: nothing but errors
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(readText(at("skyFE.bmp")) == expected("sky.bmp", std::nullopt, 61));
}

TEST_F(BatchTest, SizeIsReadAsTheWindowsSizeField) {
  writeTexture(at("t.bmp"), 64, 20);
  const std::string want = expected("t.bmp", std::nullopt, 48);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-n", "48", "t.bmp"},
                                               {"-n48", "t.bmp"},
                                               {"--size=$30", "t.bmp"},
                                               {"t.bmp", "--size", "  0x30"},
                                               {"-n", "+048", "t.bmp"}}) {
    fs::remove(at("tFE.bmp"));
    const Outcome result = run(args);
    EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
    EXPECT_TRUE(readText(at("tFE.bmp")) == want) << args[0];
  }
}

TEST_F(BatchTest, DefaultSizeIs2048) {
  writeTexture(at("t.bmp"), 32, 9);
  ASSERT_EQ(run({"t.bmp"}).status, 0);
  const auto result = readBmpFile(at("tFE.bmp").string());
  EXPECT_EQ(result->Width(), 2048);
  EXPECT_EQ(result->Height(), 2048);
  EXPECT_EQ(result->bitsPerPixel(), 24);
}

TEST_F(BatchTest, OutputNamesTheResult) {
  writeTexture(at("sky.bmp"), 80, 30);
  fs::create_directories(at("out"));
  const Outcome result = run({"sky.bmp", "-n", "33", "-o", "out/dome.bmp"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(readText(at("out/dome.bmp")) == expected("sky.bmp", std::nullopt, 33));
  EXPECT_FALSE(fs::exists(at("skyFE.bmp")));
}

// A texture file over 1 MiB has its rows read while the projection runs, bottom row first; the
// results must still be the window's, for either row order, for a palette texture (read before
// the projection starts), and for a sequence that goes through the shared table.
TEST_F(BatchTest, LargeTexturesReadWhileProjectedGiveTheWindowsFiles) {
  const auto write = [&](const std::string& name, int bits, RowOrder order) {
    std::vector<TColor> palette;
    if (bits == 8)
      for (int i = 0; i < 256; ++i)
        palette.push_back(rgbColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7)));
    TBitmap bitmap(1600, 800, bits, palette);
    for (int y = 0; y < 800; ++y)
      for (int x = 0; x < 1600; ++x)
        bitmap.setPixel(x, y,
                        bits == 8 ? palette[static_cast<std::size_t>((x * 3 + y) % 256)]
                                  : rgbColor(static_cast<std::uint8_t>(x * 7),
                                             static_cast<std::uint8_t>(y * 13),
                                             static_cast<std::uint8_t>(x * y + 50)));
    BmpForm form;
    form.rowOrder = order;
    bitmap.setForm(form);
    writeBmpFile(bitmap, at(name).string());
    ASSERT_GT(fs::file_size(at(name)), 1u << 20);
  };
  write("bottomup.bmp", 24, RowOrder::BottomUp);
  write("topdown.bmp", 24, RowOrder::TopDown);
  write("palette.bmp", 8, RowOrder::BottomUp);
  for (const char* name : {"bottomup", "topdown", "palette"}) {
    const Outcome result = run({"-n", "301", std::string(name) + ".bmp"});
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_TRUE(readText(at(std::string(name) + "FE.bmp")) ==
                expected(std::string(name) + ".bmp", std::nullopt, 301))
        << name;
  }
  for (const char* frame : {"f1.bmp", "f2.bmp", "f3.bmp"})
    fs::copy_file(at("bottomup.bmp"), at(frame));
  const Outcome sequence = run({"-n", "301", "f1.bmp", "f2.bmp", "f3.bmp"});
  EXPECT_EQ(sequence.status, 0) << sequence.err;
  const std::string want = readText(at("bottomupFE.bmp"));
  for (const char* result : {"f1FE.bmp", "f2FE.bmp", "f3FE.bmp"})
    EXPECT_TRUE(readText(at(result)) == want) << result;
}

// A canvas file keeps its own format; the result must be the window's file byte for byte, for
// one texture (projected into the loaded canvas) and for several (each into a copy of it, the
// later ones through the shared table).
struct CanvasCase {
  const char* name;
  const char* suiteFile;  // from the BMP suite; null: an 8-bit palette canvas made here
  std::int32_t N;
  int textures;
};

void PrintTo(const CanvasCase& row, std::ostream* os) {
  *os << row.name;
}

class CanvasTest : public BatchTest, public ::testing::WithParamInterface<CanvasCase> {};

TEST_P(CanvasTest, ResultIsTheWindowsFile) {
  const CanvasCase& row = GetParam();
  if (row.suiteFile != nullptr) {
    const fs::path source = fs::path(VORRELIND_BMPSUITE_DIR) / row.suiteFile;
    if (!fs::exists(source)) GTEST_SKIP() << source << " is absent";
    fs::copy_file(source, at("canvas.bmp"));
  } else {
    std::vector<TColor> palette;
    for (int i = 0; i < 16; ++i)
      palette.push_back(rgbColor(static_cast<std::uint8_t>(i * 16), 128,
                                 static_cast<std::uint8_t>(255 - i * 16)));
    TBitmap canvas(40, 40, 8, palette);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) canvas.setPixel(x, y, palette[(x + y) % 16]);
    writeBmpFile(canvas, at("canvas.bmp").string());
  }
  const std::string canvasBytes = readText(at("canvas.bmp"));

  std::vector<std::string> args{"-n", std::to_string(row.N), "-c", "canvas.bmp", "-j", "2"};
  for (int i = 0; i < row.textures; ++i) {
    const std::string name = "t" + std::to_string(i) + ".bmp";
    writeTexture(at(name), 100 + 4 * (i % 2), 30);
    args.push_back(name);
  }
  const Outcome result = run(args);
  EXPECT_EQ(result.status, 0) << result.err;
  for (int i = 0; i < row.textures; ++i) {
    const std::string name = "t" + std::to_string(i);
    EXPECT_TRUE(readText(at(name + "FE.bmp")) == expected(name + ".bmp", "canvas.bmp", row.N))
        << name;
  }
  EXPECT_TRUE(readText(at("canvas.bmp")) == canvasBytes) << "the canvas file was changed";
}

INSTANTIATE_TEST_SUITE_P(Canvases, CanvasTest,
                         ::testing::Values(CanvasCase{"Palette8", nullptr, 40, 1},
                                           CanvasCase{"Palette8Sequence", nullptr, 37, 5},
                                           CanvasCase{"Palette8SmallerThanN", nullptr, 57, 3},
                                           CanvasCase{"Os2Palette8", "g/pal8os2.bmp", 50, 3},
                                           CanvasCase{"TopDown", "g/pal8topdown.bmp", 64, 3},
                                           CanvasCase{"V5Header", "g/pal8v5.bmp", 64, 1},
                                           CanvasCase{"Palette1", "g/pal1.bmp", 64, 3},
                                           CanvasCase{"Rle4", "g/pal4rle.bmp", 64, 1},
                                           CanvasCase{"Rgb565", "g/rgb16-565.bmp", 64, 3},
                                           CanvasCase{"BitFields32", "g/rgb32bf.bmp", 64, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(BatchTest, FailuresAreNamedAndTheOtherTexturesStillDone) {
  writeTexture(at("first.bmp"), 64, 20);
  writeTexture(at("last.bmp"), 64, 20);
  writeText(at("broken.bmp"), "BM this is not a bitmap");
  writeText(at("empty.bmp"), "");
  writeText(at("notes.txt"), "not a picture");
  writeText(at("icon.ico"), iconFile());
  const Outcome result = run({"-n", "32", "first.bmp", "missing.bmp", "broken.bmp", "empty.bmp",
                              "notes.txt", "icon.ico", "last.bmp"});
  EXPECT_EQ(result.status, 1);
  for (const char* bad : {"missing.bmp", "broken.bmp", "empty.bmp", "notes.txt", "icon.ico"})
    EXPECT_NE(result.err.find(std::string("vorrelind-batch: ") + bad), std::string::npos)
        << bad << " not named in:\n"
        << result.err;
  EXPECT_NE(result.err.find("empty.bmp: texture empty.bmp is empty"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("icon.ico: An icon is not a bitmap"), std::string::npos) << result.err;
  EXPECT_TRUE(readText(at("firstFE.bmp")) == expected("first.bmp", std::nullopt, 32));
  EXPECT_TRUE(readText(at("lastFE.bmp")) == expected("last.bmp", std::nullopt, 32));
  for (const char* none :
       {"missingFE.bmp", "brokenFE.bmp", "emptyFE.bmp", "notesFE.bmp", "iconFE.bmp"})
    EXPECT_FALSE(fs::exists(at(none))) << none;
}

TEST_F(BatchTest, ResultNeverOverwritesAnInput) {
  writeTexture(at("a.bmp"), 64, 20);
  writeTexture(at("aFE.bmp"), 48, 20);
  writeTexture(at("b.bmp"), 64, 20);
  fs::create_hard_link(at("b.bmp"), at("hard.bmp"));
  fs::create_symlink("b.bmp", at("soft.bmp"));
  writeTexture(at("canvas.bmp"), 32, 32);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* guarded;  // the input that must stay as it was
  };
  const Case cases[] = {
      {"the texture itself", {"-n", "16", "-o", "./b.bmp", "b.bmp"}, "b.bmp"},
      {"the canvas", {"-n", "16", "-c", "canvas.bmp", "-o", "canvas.bmp", "a.bmp"}, "canvas.bmp"},
      {"a hard link", {"-n", "16", "-o", "hard.bmp", "b.bmp"}, "b.bmp"},
      {"a symbolic link", {"-n", "16", "-o", "soft.bmp", "b.bmp"}, "b.bmp"},
      {"through a folder", {"-n", "16", "-o", "../work/a.bmp", "a.bmp"}, "a.bmp"},
  };
  for (const Case& c : cases) {
    const std::string before = readText(at(c.guarded));
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(result.err.find(std::string("would overwrite ") + c.guarded), std::string::npos)
        << c.name << ":\n"
        << result.err;
    EXPECT_TRUE(readText(at(c.guarded)) == before) << c.name;
  }
}

// Running a command again in the same folder redoes its work: the first run's results are now
// among the textures, and are replaced instead of being projected again.
TEST_F(BatchTest, ASecondRunOfTheSameCommandRedoesTheFirst) {
  writeTexture(at("t01.bmp"), 64, 20);
  writeTexture(at("t02.bmp"), 48, 20);
  ASSERT_EQ(run({"-n", "32", "t01.bmp", "t02.bmp"}).status, 0);
  writeText(at("t02FE.bmp"), "an older result");

  const Outcome again = run({"-n", "32", "t01.bmp", "t01FE.bmp", "t02.bmp", "t02FE.bmp"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("vorrelind-batch: t01FE.bmp: skipped: it is the result of t01.bmp"),
            std::string::npos)
      << again.err;
  EXPECT_TRUE(readText(at("t01FE.bmp")) == expected("t01.bmp", std::nullopt, 32));
  EXPECT_TRUE(readText(at("t02FE.bmp")) == expected("t02.bmp", std::nullopt, 32));
  EXPECT_FALSE(fs::exists(at("t01FEFE.bmp")));
  EXPECT_FALSE(fs::exists(at("t02FEFE.bmp")));

  // Quiet runs say nothing of it; a result that is also the canvas is still refused.
  EXPECT_EQ(run({"-q", "-n", "32", "t01FE.bmp", "t01.bmp"}).err, "");
  const Outcome canvas = run({"-n", "32", "-c", "t01FE.bmp", "t01.bmp"});
  EXPECT_EQ(canvas.status, 1);
  EXPECT_NE(canvas.err.find("would overwrite t01FE.bmp"), std::string::npos) << canvas.err;

  // Textures that are each other's result through links start no chain: neither is skipped, and
  // the guard refuses both.
  fs::create_symlink("t02FE.bmp", at("x.bmp"));
  fs::create_symlink("t01FE.bmp", at("y.bmp"));
  fs::create_symlink("y.bmp", at("xFE.bmp"));
  fs::create_symlink("x.bmp", at("yFE.bmp"));
  const std::string before = readText(at("t02FE.bmp"));
  const Outcome loop = run({"-n", "32", "x.bmp", "y.bmp"});
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.err.find("x.bmp: Not saving the result xFE.bmp: it would overwrite y.bmp"),
            std::string::npos)
      << loop.err;
  EXPECT_TRUE(readText(at("t02FE.bmp")) == before);
}

// Two textures of one command never write one result: the later one fails before any work,
// and the earlier one is still done.
TEST_F(BatchTest, TexturesWithOneResultNameFailTheLaterOne) {
  writeTexture(at("d.bmp"), 64, 20);
  writeTexture(at("d.BMP"), 48, 20);
  fs::create_directory(at("sub"));
  writeTexture(at("sub/e.bmp"), 64, 20);
  writeTexture(at("f.bmp"), 64, 20);
  writeTexture(at("g.bmp"), 48, 20);
  fs::create_symlink("fFE.bmp", at("gFE.bmp"));  // g's result is written to fFE.bmp
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* later;
    const char* result;
    const char* earlier;
  };
  const Case cases[] = {
      {"case of the extension", {"d.bmp", "d.BMP"}, "d.BMP", "dFE.bmp", "d.bmp"},
      {"the same texture twice",
       {"sub/e.bmp", "sub/../sub/e.bmp"},
       "sub/../sub/e.bmp",
       "sub/../sub/eFE.bmp",
       "sub/e.bmp"},
      {"through a dangling link", {"g.bmp", "f.bmp"}, "f.bmp", "fFE.bmp", "g.bmp"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-n", "32"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome result = run(args);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(
        result.err.find(std::string("vorrelind-batch: ") + c.later + ": Not saving the result " +
                        c.result + ": it is also the result of " + c.earlier),
        std::string::npos)
        << c.name << ":\n"
        << result.err;
    EXPECT_TRUE(readText(at(c.result)) == expected(c.earlier, std::nullopt, 32)) << c.name;
  }
}

// Empty files, and results no BMP file can hold, are refused with what is wrong.
TEST_F(BatchTest, EmptyInputsAndOversizedBmpResultsAreRefusedBeforeAnyWork) {
  writeTexture(at("t.bmp"), 64, 20);
  writeText(at("empty.bmp"), "");
  writeText(at("tFE.bmp"), "the old result");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"empty canvas",
       {"-n", "32", "-c", "empty.bmp", "t.bmp"},
       "vorrelind-batch: canvas empty.bmp is empty\n"},
      {"empty texture",
       {"-n", "32", "empty.bmp"},
       "vorrelind-batch: empty.bmp: texture empty.bmp is empty\n"},
      {"over 4 GiB",
       {"-n", "37838", "t.bmp"},
       "vorrelind-batch: Cannot make a 37838 x 37838 BMP result: it would take 4295218462 bytes, "
       "and a BMP file holds at most 4294967295; the largest size it holds is 37837\n"},
      {"far over 4 GiB", {"-n", "2147483647", "t.bmp"}, "the largest size it holds is 37837\n"},
  };
  for (const Case& c : cases) {
    const Outcome result = run(c.args, [] { alarm(60); });
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ":\n" << result.err;
  }
  EXPECT_EQ(readText(at("tFE.bmp")), "the old result");
  EXPECT_FALSE(fs::exists(at("emptyFE.bmp")));
}

// A result only ever replaces a regular file: a device, a FIFO or a folder where it would go is
// refused before the texture is read, and left as it was.
TEST_F(BatchTest, AResultNeverReplacesAnythingButARegularFile) {
  writeTexture(at("t.bmp"), 64, 20);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  fs::create_directory(at("folder"));
  const bool device = mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    const char* target;
    const char* kind;
  };
  std::vector<Case> cases{{"fifo", "a FIFO"}, {"folder", "a directory"}};
  if (device) cases.push_back({"null", "a character device"});
  for (const Case& c : cases) {
    struct stat before {};
    ASSERT_EQ(lstat(at(c.target).c_str(), &before), 0);
    const Outcome result = run({"-n", "32", "-o", c.target, "t.bmp"}, [] { alarm(60); });
    EXPECT_EQ(result.status, 1) << c.target;
    EXPECT_EQ(result.err, std::string("vorrelind-batch: t.bmp: Cannot write file ") + c.target +
                              ": " + c.target + " is not a regular file (it is " + c.kind + ")\n");
    struct stat after {};
    ASSERT_EQ(lstat(at(c.target).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.target;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.target;
  }
  if (!device) GTEST_SKIP() << "no character device could be made here; FIFO and folder checked";
}

// The table a sequence shares only saves time: without memory for it, the frames are projected
// directly. 60 MiB of address space hold the tool but not the 64 MiB table of N = 4096.
TEST_F(BatchTest, ASequenceWithoutMemoryForItsTableIsProjectedDirectly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#else
  for (const char* name : {"f1.bmp", "f2.bmp", "f3.bmp"}) writeTexture(at(name), 512, 256);
  const Outcome result = run({"-j", "1", "-n", "4096", "f1.bmp", "f2.bmp", "f3.bmp"}, [] {
    const rlimit limit{60 << 20, 60 << 20};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(readText(at("f3FE.bmp")) == expected("f3.bmp", std::nullopt, 4096));
#endif
}

// With standard input and error closed, the files the tool opens would take descriptors 0 and 2:
// one job's error messages would land in another job's result.
TEST_F(BatchTest, ClosedStandardStreamsNeverReceiveAResult) {
  writeTexture(at("good.bmp"), 512, 256);
  // Many textures that fail at once, while the first result is being written.
  std::vector<std::string> args{"-j", "2", "-n", "4096", "good.bmp"};
  for (int i = 0; i < 5000; ++i) args.push_back("missing" + std::to_string(i) + ".bmp");
  const Outcome result = run(args, [] {
    close(STDIN_FILENO);
    close(STDERR_FILENO);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(readText(at("goodFE.bmp")) == expected("good.bmp", std::nullopt, 4096));
}

TEST_F(BatchTest, BadCommandLinesExitWithStatus2AndTheUsage) {
  writeTexture(at("t.bmp"), 16, 8);
  writeTexture(at("u.bmp"), 16, 8);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing", {}, "no texture"},
      {"size not a number", {"-n", "abc", "t.bmp"}, "is not a valid integer"},
      {"size with a trailing blank", {"-n", "48 ", "t.bmp"}, "is not a valid integer"},
      {"size beyond 32 bits", {"--size=4294967296", "t.bmp"}, "is not a valid integer"},
      {"size zero", {"-n", "0", "t.bmp"}, "must be positive"},
      {"size negative", {"-n", "$FFFFFFFF", "t.bmp"}, "must be positive"},
      {"size missing", {"t.bmp", "-n"}, "needs a value"},
      {"unknown option", {"-x", "t.bmp"}, "unknown option -x"},
      {"unknown long option", {"--colour", "t.bmp"}, "unknown option --colour"},
      {"value for a flag", {"--quiet=yes", "t.bmp"}, "takes no value"},
      {"output with two textures", {"-o", "r.bmp", "t.bmp", "u.bmp"}, "single texture"},
      {"no jobs", {"-j", "0", "t.bmp"}, "number of jobs"},
      {"unknown format", {"--format", "gif", "t.bmp"}, "unknown result format 'gif'"},
      {"JPEG quality 0", {"--jpeg-quality", "0", "t.bmp"}, "must be 1 to 100, not 0"},
      {"PNG level 10", {"--png-compression=10", "t.bmp"}, "must be 0 to 9, not 10"},
      {"TIFF compression", {"--tiff-compression", "jpeg", "t.bmp"}, "none, lzw, deflate"},
      {"EXR compression", {"--exr-compression", "b44", "t.bmp"}, "none, zip, piz, dwaa"},
  };
  for (const Case& c : cases) {
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.name << ":\n" << result.err;
    EXPECT_NE(result.err.find("Usage: vorrelind-batch"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(fs::exists(at("tFE.bmp")));
  EXPECT_FALSE(fs::exists(at("r.bmp")));
}

// A result is written while its rows are still being made; a save that fails, before the first
// row or part-way, must stop the rows being made, keep the old result and leave nothing behind.
// Results too large for the memory (or, on a machine with the memory, for any disk) fail at once;
// the refusal by free space is held to its figures in disk_room_test.cpp.
TEST_F(BatchTest, AFailedSaveKeepsTheOldResultAndStopsCleanly) {
  writeTexture(at("t.bmp"), 256, 128);
  writeText(at("tFE.bmp"), "the old result");
  const auto fileLimit = [] {
    signal(SIGXFSZ, SIG_IGN);  // writes past the limit then fail with EFBIG
    const rlimit limit{100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    alarm(60);  // a run that hangs is killed, and fails the test
  };
  const Outcome partWay = run({"-n", "2048", "t.bmp"}, fileLimit);
  EXPECT_EQ(partWay.status, 1) << partWay.err;
  EXPECT_NE(partWay.err.find("vorrelind-batch: t.bmp: Cannot write file tFE.bmp: File too large"),
            std::string::npos)
      << partWay.err;
  EXPECT_EQ(readText(at("tFE.bmp")), "the old result");

  const Outcome nowhere = run({"-n", "2048", "-o", "missing/r.bmp", "t.bmp"}, [] { alarm(60); });
  EXPECT_EQ(nowhere.status, 1) << nowhere.err;
  EXPECT_NE(nowhere.err.find("Cannot write file missing/r.bmp"), std::string::npos) << nowhere.err;

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t.bmp", "tFE.bmp"}));
}

// An output folder that is not there fails the command once, naming the folder to make, before
// any texture is read; it is a failure (status 1) as a missing canvas is, not a command-line error.
TEST_F(BatchTest, AMissingOutputFolderIsNamedOnceBeforeAnyWork) {
  for (const char* name : {"t.bmp", "u.bmp", "v.bmp"}) writeTexture(at(name), 16, 8);
  fs::create_directory(at("shot_1"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"numbered results",
       {"-o", "out/dome_%03d.bmp", "t.bmp", "u.bmp"},
       "Cannot write the results out/dome_%03d.bmp: the folder out does not exist"},
      {"the outermost folder missing",
       {"-o", "out/deeper/r.bmp", "t.bmp"},
       "Cannot write file out/deeper/r.bmp: the folder out does not exist"},
      {"a file in its place",
       {"-o", "t.bmp/r.bmp", "u.bmp"},
       "Cannot write file t.bmp/r.bmp: t.bmp is not a folder"},
      {"numbered folders",
       {"-o", "shot_%d/d.bmp", "t.bmp", "u.bmp", "v.bmp"},
       "Cannot write the results shot_%d/d.bmp: the folder shot_2 does not exist (1 other folder "
       "of the results is missing too)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-n", "16"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome result = run(args);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.err, std::string("vorrelind-batch: ") + c.message + "\n") << c.name;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder_))
    names.push_back(entry.path().lexically_relative(folder_).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot_1", "t.bmp", "u.bmp", "v.bmp"}));
}

TEST_F(BatchTest, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vorrelind-batch"), std::string::npos);
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vorrelind-batch ", 0), 0u) << version.out;
}

TEST_F(BatchTest, ACanvasThatCannotBeReadFailsTheRun) {
  writeTexture(at("t.bmp"), 16, 8);
  const Outcome result = run({"-c", "nowhere.bmp", "t.bmp"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("nowhere.bmp"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(at("tFE.bmp")));
}

// On a terminal the bar shows the percentage, the count done and the file; -q hides it.
TEST_F(BatchTest, ProgressBarOnlyOnATerminal) {
  writeTexture(at("sky.bmp"), 64, 20);
  const auto onTerminal = [&](const std::vector<std::string>& args) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || chdir(folder_.c_str()) != 0) _exit(127);
      dup2(null, STDOUT_FILENO);
      std::vector<char*> argv{const_cast<char*>(VORRELIND_BATCH_EXE)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(VORRELIND_BATCH_EXE, argv.data());
      _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed its side
      }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    return text;
  };
  const std::string shown = onTerminal({"-n", "300", "sky.bmp"});
  EXPECT_NE(shown.find("100%  1/1  sky.bmp"), std::string::npos) << shown;
  EXPECT_EQ(onTerminal({"-q", "-n", "300", "sky.bmp"}), "");
}

}  // namespace
