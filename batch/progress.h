#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vorrelind::batch {

enum class BarDisplay { Shown, Hidden };

// The one place that writes to standard error while textures are processed: errors always,
// and a bar with the percentage, the count done and the current file when shown. Safe to use
// from several threads.
class Progress {
 public:
  // fd is where the bar and the errors go; width is the terminal's (0: unknown).
  Progress(int fd, BarDisplay display, std::size_t total, int width);

  void started(std::size_t index, const std::string& name);
  // How far the projection of one texture is, 0 ... 100.
  void advanced(std::size_t index, std::int64_t percent);
  void finished(std::size_t index);
  // Written on a line of its own, the bar drawn again beneath it.
  void error(const std::string& message);
  // Ends the bar's line.
  void close();

  // The bar for the given state: "[#####.....]  50%  3/6  sky.bmp", at most width columns.
  static std::string bar(int percent, std::size_t done, std::size_t total, const std::string& name,
                         int width);

 private:
  void draw(bool force);  // REQUIRES: mutex_ held
  void write(const std::string& text);

  int fd_;
  BarDisplay display_;
  std::size_t total_;
  int width_;
  std::mutex mutex_;
  std::vector<std::int64_t> percents_;  // of the textures in flight, by index; -1 when not
  std::int64_t percentSum_ = 0;
  std::size_t done_ = 0;
  std::string current_;
  int shownPercent_ = -1;
  std::chrono::steady_clock::time_point lastDraw_{};
  bool drawn_ = false;
};

// Whether fd is a terminal, and its width in columns (0 when unknown).
bool isTerminal(int fd);
int terminalWidth(int fd);

}  // namespace vorrelind::batch
