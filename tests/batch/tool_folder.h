#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/batch/run_tool.h"

namespace vorrelind::testing_util {

// A fresh folder "work" for each test, inside a folder of its own where runBatch keeps the
// tool's captured output; both are removed after the test.
class ToolFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo& info = *::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info.test_suite_name()) + "-" + info.name();
    for (char& c : test)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    folder_ = std::filesystem::temp_directory_path() /
              ("vorrelind-" + std::to_string(getpid()) + "-" + test) / "work";
    std::filesystem::remove_all(folder_.parent_path());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_.parent_path()); }

  std::string at(const std::string& name) const { return (folder_ / name).string(); }
  Outcome run(const std::vector<std::string>& args) const { return runBatch(folder_, args); }

  std::filesystem::path folder_;
};

}  // namespace vorrelind::testing_util
