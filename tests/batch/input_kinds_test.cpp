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

#include "imaging/bitmap.h"
#include "imaging/bmp_io.h"
#include "tests/batch/file_text.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool exited = false;  // false: killed, by the alarm if it hung
  int status = -1;
  std::string err;
};

// Runs the tool in folder with its standard error in a file; an alarm ends a run that hangs.
Outcome runBatch(const fs::path& folder, const std::vector<std::string>& args) {
  const fs::path err = folder / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(errFd, STDERR_FILENO);
    alarm(60);
    std::vector<char*> argv{const_cast<char*>(VORRELIND_BATCH_EXE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VORRELIND_BATCH_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          testing_util::readText(err)};
}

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
  const Outcome run = runBatch(folder_, row.args);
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
