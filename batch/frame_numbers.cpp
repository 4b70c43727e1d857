#include "batch/frame_numbers.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vorrelind::batch {

std::optional<NumberedName> NumberedName::of(std::string_view name) {
  NumberedName pattern;
  bool found = false;
  std::string literal;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      literal += name[i];
      continue;
    }
    if (i + 1 < name.size() && name[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    // '%', digits (the width, zero-padded either way, as ffmpeg reads it), 'd'; any other
    // percent sign is part of the name.
    std::size_t j = i + 1;
    int width = 0;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9' && width < 100)
      width = width * 10 + (name[j++] - '0');
    if (j >= name.size() || name[j] != 'd' || width >= 100) {
      literal += '%';
      continue;
    }
    if (found)
      throw std::invalid_argument("'" + std::string(name) + "' holds more than one frame number");
    found = true;
    pattern.before_ = std::move(literal);
    literal.clear();
    pattern.width_ = width;
    i = j;
  }
  if (!found) return std::nullopt;
  pattern.after_ = std::move(literal);
  return pattern;
}

std::string NumberedName::name(std::int64_t number) const {
  std::string digits = std::to_string(number < 0 ? -number : number);
  if (static_cast<int>(digits.size()) < width_)
    digits.insert(0, static_cast<std::size_t>(width_) - digits.size(), '0');
  return before_ + (number < 0 ? "-" : "") + digits + after_;
}

std::optional<std::int64_t> NumberedName::numberOf(std::string_view text) const {
  constexpr std::size_t kMostDigits = 18;  // below 10^18: no overflow
  if (text.size() <= before_.size() + after_.size() || !text.starts_with(before_) ||
      !text.ends_with(after_))
    return std::nullopt;
  const std::string_view digits =
      text.substr(before_.size(), text.size() - before_.size() - after_.size());
  if (digits.size() > kMostDigits) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // Only the name the pattern gives: "frame_007" is not frame 7 of "frame_%d".
  if (name(number) != text) return std::nullopt;
  return number;
}

std::string NumberedName::folder() const {
  const std::size_t slash = before_.rfind('/');
  return slash == std::string::npos ? std::string() : before_.substr(0, slash + 1);
}

NumberedName NumberedName::inFolder(const std::string& folder) const {
  NumberedName moved = *this;
  moved.before_ = folder + before_.substr(this->folder().size());
  return moved;
}

namespace {

bool exists(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::int64_t> NumberedName::framesOnDisk(std::int64_t first, std::int64_t last) const {
  // The names a folder entry can have: the part of the pattern between the folder and the next
  // '/' (the number may be in a folder's name: "shot_%03d/frame.exr").
  const std::string folder = this->folder();
  NumberedName entry = inFolder({});
  const std::size_t slash = entry.after_.find('/');
  if (slash != std::string::npos) entry.after_.resize(slash);

  std::vector<std::int64_t> numbers;
  std::error_code error;
  std::filesystem::directory_iterator listing(folder.empty() ? "." : folder, error);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
    return numbers;
  for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    const std::optional<std::int64_t> number = entry.numberOf(listing->path().filename().string());
    if (number && *number >= first && *number <= last && exists(name(*number)))
      numbers.push_back(*number);
  }
  if (error)
    throw std::runtime_error("Cannot list the folder " + (folder.empty() ? "." : folder) +
                             " for its frames: " + error.message());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::int64_t Shard::countIn(const NumberRun& places) const noexcept {
  // Of the places 0 ... n - 1, those equal to index modulo count.
  const auto below = [&](std::int64_t n) {
    return n > index ? (n - index + count - 1) / count : 0;
  };
  return below(places.last + 1) - below(places.first);
}

std::optional<std::int64_t> Shard::firstIn(const NumberRun& places) const noexcept {
  const std::int64_t first =
      places.first + ((index - places.first % count) % count + count) % count;
  if (first > places.last) return std::nullopt;
  return first;
}

Sequence expandTextures(const std::vector<std::string>& textures, std::int64_t first,
                        std::optional<std::int64_t> count) {
  Sequence sequence;
  std::int64_t place = 0;
  for (const std::string& texture : textures) {
    const std::optional<NumberedName> pattern = NumberedName::of(texture);
    if (!pattern) {
      sequence.textures.push_back({texture, place++});
      continue;
    }
    // Places stay far from overflowing however many ranges a command holds.
    constexpr std::int64_t kMostPlaces = std::int64_t{1} << 60;
    if (count && *count > kMostPlaces - place)
      throw std::runtime_error(texture + ": the command's ranges hold more than " +
                               std::to_string(kMostPlaces) + " frames");
    const std::int64_t last = count ? first + *count - 1 : std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> found;
    try {
      found = pattern->framesOnDisk(first, last);
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(texture + ": " + error.what());
    }
    if (!count && found.empty())
      throw std::runtime_error(texture + ": no frame " + std::to_string(first) + " (" +
                               pattern->name(first) + " does not exist)");
    MissingFrames frames{texture,
                         *pattern,
                         count ? MissingFrames::Range::Given : MissingFrames::Range::Found,
                         first,
                         count ? last : found.back(),
                         place,
                         {}};
    frames.missing = missingRuns(found, frames.first, frames.last);
    // With a range every frame keeps its place; without one the sequence ends at the first gap,
    // so that no frame after it takes a missing one's place (and result).
    const std::int64_t end =
        count || frames.missing.empty() ? frames.last : frames.missing.front().first - 1;
    for (const std::int64_t number : found) {
      if (number > end) break;
      sequence.textures.push_back({pattern->name(number), frames.place + number - first});
    }
    place = frames.place + (count ? *count : end - first + 1);
    if (!frames.missing.empty()) sequence.missing.push_back(std::move(frames));
  }
  return sequence;
}

namespace {

// "frames 4, 7-9 of 1-12 are missing"
std::string framesOfAreMissing(const MissingFrames& frames) {
  const bool one = countOf(frames.missing) == 1;
  return (one ? "frame " : "frames ") + describeRuns(frames.missing) + " of " +
         describeRuns({{frames.first, frames.last}}) + (one ? " is missing" : " are missing");
}

}  // namespace

std::optional<std::string> missingReport(const MissingFrames& frames, const Shard& shard) {
  std::string report = frames.texture + ": " + framesOfAreMissing(frames);
  const std::int64_t firstMissing = frames.missing.front().first;
  if (frames.range == MissingFrames::Range::Found) {
    report += " (" + frames.pattern.name(firstMissing) + " does not exist), so the sequence ";
    report += firstMissing == frames.first ? std::string("is empty")
                                           : "ends at frame " + std::to_string(firstMissing - 1);
    return report + "; --frames " + std::to_string(frames.last - frames.first + 1) +
           " projects the ones there";
  }
  if (shard.count == 1)
    return report + " (" + frames.pattern.name(firstMissing) + " does not exist)";
  // Only this shard's places: the frames of the others are theirs to report.
  std::int64_t mine = 0;
  std::optional<std::int64_t> firstMine;
  for (const NumberRun& run : frames.missing) {
    const NumberRun places{frames.place + run.first - frames.first,
                           frames.place + run.last - frames.first};
    mine += shard.countIn(places);
    if (!firstMine) firstMine = shard.firstIn(places);
  }
  if (mine == 0) return std::nullopt;
  return report + ", " + std::to_string(mine) + " of them shard " + std::to_string(shard.index) +
         "/" + std::to_string(shard.count) + "'s (" +
         frames.pattern.name(*firstMine - frames.place + frames.first) + " does not exist)";
}

}  // namespace vorrelind::batch
