/*
 * Turns an icon file into the single image it shows, and writes that image back as an icon file
 * with one entry. Reading goes from readIconFile, which checks the length and the first six bytes,
 * to decodeIcon, which probes the header of each listed image, keeps the best and decodes the
 * pixels of that one alone. While candidates are compared they are only views into the caller's
 * buffer; the finished TIcon owns copies. Saving needs no pixel encoder, because encodeIcon puts a
 * new directory in front of the stored bytes.
 */
#include "imaging/icon/icon.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "imaging/errors.h"
#include "imaging/files/bytes.h"
#include "imaging/files/input_file.h"
#include "imaging/files/safe_save.h"
#include "imaging/icon/icon_images.h"

namespace vorrelind {

namespace icon_detail {

// Declared [[noreturn]], and callers count on it: the code after a failed check goes straight on
// to read what the check was guarding.
void fail(const std::string& name, const std::string& reason) {
  failInvalidImage(name, "icon", reason);
}

}  // namespace icon_detail

using namespace icon_detail;

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
// An icon file holds small images; the largest this reader decodes, kMaxIconSide square at 32
// bits, is 64 MiB. The cap leaves room beside it for its mask, the directory and other images.
constexpr std::uint64_t kMaxIconFileBytes =
    std::uint64_t{kMaxIconSide} * kMaxIconSide * 4 + (std::uint64_t{16} << 20);

// bytes is a view into the file being decoded, so a Candidate must not outlive that buffer. An
// empty bytes means that no image has been chosen yet.
struct Candidate {
  ImageInfo info;
  std::span<const std::uint8_t> bytes;
  std::string what;
};

// The image an icon shows: the most pixels, then the most colours, then the first listed.
bool betterThan(const ImageInfo& a, const ImageInfo& b) {
  const auto areaA = static_cast<std::int64_t>(a.width) * a.height;
  const auto areaB = static_cast<std::int64_t>(b.width) * b.height;
  // A 48 x 48 image at 4 bits (2304 pixels) beats a 32 x 32 one at 32 bits (1024). With area and
  // depth both equal the answer is false, which keeps the image listed earlier.
  if (areaA != areaB) return areaA > areaB;
  return a.bitCount > b.bitCount;
}

}  // namespace

TIcon::TIcon(int width, int height, int bitCount, Storage storage, std::vector<std::uint8_t> rgba,
             std::vector<std::uint8_t> fileImage)
    : width_(width),
      height_(height),
      bitCount_(bitCount),
      storage_(storage),
      rgba_(std::move(rgba)),
      fileImage_(std::move(fileImage)) {}

void TIcon::SaveToFile(const std::string& fileName) const {
  saveFileSafely(fileName, encodeIcon(*this));
}

std::vector<std::uint8_t> encodeIcon(const TIcon& icon) {
  std::vector<std::uint8_t> file;
  file.reserve(kDirectorySize + kEntrySize + icon.fileImage().size());
  ByteWriter out(file);
  out.u16(0);
  out.u16(kIconType);
  out.u16(1);
  // The directory stores 256 (and anything larger) as 0; readers take the size from the image.
  const auto sideByte = [](int side) { return static_cast<std::uint32_t>(side >= 256 ? 0 : side); };
  out.u8(sideByte(icon.Width()));
  out.u8(sideByte(icon.Height()));
  // The palette size as one byte: 16 for 4 bits. From 8 bits up it is 0, since 256 does not fit.
  out.u8(icon.bitCount() < 8 ? 1u << icon.bitCount() : 0u);
  out.u8(0);
  out.u16(1);
  out.u16(static_cast<std::uint32_t>(icon.bitCount()));
  out.u32(static_cast<std::uint32_t>(icon.fileImage().size()));
  // With a single entry the image starts right behind it, at byte 6 + 16 = 22.
  out.u32(static_cast<std::uint32_t>(kDirectorySize + kEntrySize));
  out.bytes(icon.fileImage());
  return file;
}

std::unique_ptr<TIcon> decodeIcon(std::span<const std::uint8_t> file, const std::string& name) {
  const ByteReader bytes(file);
  if (!bytes.has(0, kDirectorySize)) {
    fail(name,
         "the file has " + std::to_string(file.size()) + " bytes, too few for an icon directory");
  }
  if (bytes.u16(0) != 0 || bytes.u16(2) != kIconType) {
    fail(name, "it does not start with an icon directory (reserved " +
                   std::to_string(bytes.u16(0)) + ", type " + std::to_string(bytes.u16(2)) +
                   "; an icon has 0 and 1)");
  }
  const std::size_t count = bytes.u16(4);
  if (count == 0) fail(name, "its directory lists no images");
  // count comes from 16 bits, so this is at most 6 + 65535 * 16 = 1048566 and cannot overflow.
  const std::size_t directoryEnd = kDirectorySize + count * kEntrySize;
  if (!bytes.has(0, directoryEnd)) {
    fail(name, "its directory lists " + std::to_string(count) +
                   " images, but the file ends after " + std::to_string(file.size()) + " bytes");
  }

  Candidate best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirectorySize + i * kEntrySize;
    const std::string what = "image " + std::to_string(i + 1);
    const std::uint32_t size = bytes.u32(entry + 8);
    const std::uint32_t offset = bytes.u32(entry + 12);
    // Besides refusing a useless entry, this keeps best.bytes.empty() below a reliable sign of
    // "none chosen yet".
    if (size == 0) fail(name, what + " is empty");
    if (!bytes.has(offset, size)) {
      fail(name, what + " lies at bytes " + std::to_string(offset) + " to " +
                     std::to_string(std::uint64_t{offset} + size) + ", past the end of the " +
                     std::to_string(file.size()) + "-byte file");
    }
    if (offset < directoryEnd) fail(name, what + " overlaps the icon directory");
    const std::span<const std::uint8_t> image = bytes.sub(offset, size);
    // Size and depth come from the image's own header, not from the directory entry. The probe
    // throws on a malformed image, so one bad entry refuses the whole file even if another image
    // would have been shown.
    const ImageInfo info = isPng(image) ? probePng(image, name, what) : probeDib(image, name, what);
    if (best.bytes.empty() || betterThan(info, best.info)) best = Candidate{info, image, what};
  }

  std::vector<std::uint8_t> rgba = best.info.storage == TIcon::Storage::Png
                                       ? decodePng(best.bytes, best.info, name, best.what)
                                       : decodeDib(best.bytes, best.info);
  // best.bytes still points into the caller's buffer, so the icon takes its own copy.
  return std::make_unique<TIcon>(best.info.width, best.info.height, best.info.bitCount,
                                 best.info.storage, std::move(rgba),
                                 std::vector<std::uint8_t>(best.bytes.begin(), best.bytes.end()));
}

std::unique_ptr<TIcon> readIconFile(const std::string& fileName) {
  const InputFile file(fileName);
  if (file.size() > kMaxIconFileBytes) {
    fail(fileName, tooLongReason(file.size(), kMaxIconFileBytes, "icon file"));
  }
  // A file that does not start with an icon directory is refused, in the decoder's words,
  // before the rest is read.
  const std::vector<std::uint8_t> head = file.readStart(kDirectorySize);
  const ByteReader start(head);
  if (!start.has(0, kDirectorySize) || start.u16(0) != 0 || start.u16(2) != kIconType ||
      start.u16(4) == 0) {
    // Called for its exception: the conditions above mirror decodeIcon's first checks, so this
    // call throws and execution does not reach the full read.
    decodeIcon(head, fileName);
  }
  const std::optional<std::vector<std::uint8_t>> bytes = file.readAll(kMaxIconFileBytes);
  // The limit is applied again while reading, because the file can grow after size() was checked.
  // The final length is not known then, hence the nullopt.
  if (!bytes) fail(fileName, tooLongReason(std::nullopt, kMaxIconFileBytes, "icon file"));
  return decodeIcon(*bytes, fileName);
}

}  // namespace vorrelind
