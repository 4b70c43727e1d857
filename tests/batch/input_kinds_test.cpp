// The real vorrelind-batch given a FIFO for an input: refused with a message, never waiting for
// a writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/bmp/bmp_io.h"
#include "imaging/pixels/bitmap.h"
#include "tests/batch/run_tool.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;

using testing_util::Outcome;

// Runs the batch tool on a FIFO in place of the texture and in place of the canvas, one kFifos row
// each. A row holds the arguments, the FIFO to create and the exact error text; the fixture
// supplies a fresh folder, and the body puts a real t.bmp and the FIFO in it, runs the tool and
// checks the status, the message and that no result file appeared.
struct FifoCase {
  const char* name;
  std::vector<std::string> args;
  const char* fifo;
  const char* message;
};

void PrintTo(const FifoCase& row, std::ostream* out) {
  *out << row.name;
}

const FifoCase kFifos[] = {
    {"Texture",
     {"-n", "64", "pipe.bmp"},
     "pipe.bmp",
     "vorrelind-batch: pipe.bmp: pipe.bmp is not a regular file\n"},
    {"Canvas",
     {"-n", "64", "--canvas", "pipe.bmp", "t.bmp"},
     "pipe.bmp",
     "vorrelind-batch: canvas pipe.bmp: pipe.bmp is not a regular file\n"},
};

class FifoInputs : public ::testing::TestWithParam<FifoCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorrelind-fifo-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern, so folder_ can only be set
    // afterwards. On failure it stays empty and TearDown removes nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(FifoInputs, AreRefusedWithoutWaiting) {
  const FifoCase& row = GetParam();
  writeBmpFile(TBitmap(64, 32, 24), (folder_ / "t.bmp").string());
  ASSERT_EQ(mkfifo((folder_ / row.fifo).c_str(), 0600), 0);
  // A pending alarm survives exec, so a tool blocked on the FIFO dies of SIGALRM after 60 s, which
  // the exited check reports.
  const Outcome run = testing_util::runBatch(folder_, row.args, [] { alarm(60); });
  ASSERT_TRUE(run.exited) << "the tool hung";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, row.message);
  EXPECT_FALSE(fs::exists(folder_ / "pipeFE.bmp"));
  EXPECT_FALSE(fs::exists(folder_ / "tFE.bmp"));
}

INSTANTIATE_TEST_SUITE_P(TextureAndCanvas, FifoInputs, ::testing::ValuesIn(kFifos),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vorrelind
