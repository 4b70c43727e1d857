#include "batch/progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace vorrelind::batch {
namespace {

constexpr int kBarCells = 30;
constexpr int kAssumedWidth = 80;
// Often enough to look live, rarely enough to cost nothing next to the projection.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(int fd, BarDisplay display, std::size_t total, int width)
    : fd_(fd),
      display_(display),
      total_(total),
      width_(width > 0 ? width : kAssumedWidth),
      percents_(total, -1) {}

void Progress::started(std::size_t index, const std::string& name) {
  const std::lock_guard lock(mutex_);
  percents_[index] = 0;
  current_ = name;
  draw(true);
}

void Progress::advanced(std::size_t index, std::int64_t percent) {
  const std::lock_guard lock(mutex_);
  const std::int64_t clamped = std::clamp<std::int64_t>(percent, 0, 100);
  percentSum_ += clamped - percents_[index];
  percents_[index] = clamped;
  draw(false);
}

void Progress::finished(std::size_t index) {
  const std::lock_guard lock(mutex_);
  if (percents_[index] >= 0) percentSum_ -= percents_[index];
  percents_[index] = -1;
  ++done_;
  draw(true);
}

void Progress::error(const std::string& message) {
  const std::lock_guard lock(mutex_);
  // The bar's line is cleared first, so the message starts at the left edge.
  write((drawn_ ? "\r\033[K" : "") + message + "\n");
  if (drawn_) draw(true);
}

void Progress::close() {
  const std::lock_guard lock(mutex_);
  if (drawn_) {
    draw(true);
    write("\n");
    drawn_ = false;
  }
}

void Progress::draw(bool force) {
  if (display_ == BarDisplay::Hidden || total_ == 0) return;
  const int percent = static_cast<int>((static_cast<std::int64_t>(done_) * 100 + percentSum_) /
                                       static_cast<std::int64_t>(total_));
  const auto now = std::chrono::steady_clock::now();
  if (!force && (percent == shownPercent_ || now - lastDraw_ < kRedrawInterval)) return;
  shownPercent_ = percent;
  lastDraw_ = now;
  write("\r" + bar(percent, done_, total_, current_, width_) + "\033[K");
  drawn_ = true;
}

void Progress::write(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to tell anyone
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string Progress::bar(int percent, std::size_t done, std::size_t total, const std::string& name,
                          int width) {
  const int filled = std::clamp(percent, 0, 100) * kBarCells / 100;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "] %3d%%  %zu/%zu  ", std::clamp(percent, 0, 100), done,
                total);
  std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarCells - filled), '.') + numbers;
  // The end of a long path says more than its start; a line that wraps would break the bar.
  const int room = width - 1 - static_cast<int>(text.size());
  if (room >= static_cast<int>(name.size())) {
    text += name;
  } else if (room > 3) {
    std::size_t start = name.size() - static_cast<std::size_t>(room - 3);
    // Never start inside a UTF-8 character.
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
    text += "..." + name.substr(start);
  }
  return text.substr(0, static_cast<std::size_t>(std::max(width - 1, 0)));
}

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

int terminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

}  // namespace vorrelind::batch
