#include "imaging/metafile/metafile.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "imaging/errors.h"
#include "imaging/files/bytes.h"
#include "imaging/files/input_file.h"
#include "imaging/files/safe_save.h"
#include "imaging/metafile/metafile_reader.h"

namespace vorrelind {

namespace meta_detail {

void fail(const std::string& name, const std::string& reason) {
  failInvalidImage(name, "metafile", reason);
}

int pictureSide(double pixels, const std::string& name, const char* which) {
  const double rounded = std::nearbyint(pixels);
  if (!(rounded >= 1 && rounded <= kMaxMetafileSide)) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.0f", rounded);
    fail(name, std::string("its bounds give a ") + which + " of " + amount +
                   " pixels (a picture has 1 to " + std::to_string(kMaxMetafileSide) + ")");
  }
  return static_cast<int>(rounded);
}

bool ObjectTable::addToFreeSlot(Object object) {
  std::size_t index = 0;
  if (!freed_.empty()) {
    index = *freed_.begin();
    freed_.erase(freed_.begin());
  } else {
    while (next_ < maxSlots_ && slots_.contains(next_)) ++next_;
    if (next_ >= maxSlots_) return false;
    index = next_++;
  }
  slots_.emplace(index, std::move(object));
  return true;
}

bool ObjectTable::put(std::size_t index, Object object) {
  if (index >= maxSlots_) return false;
  if (index < next_) freed_.erase(index);
  slots_.insert_or_assign(index, std::move(object));
  return true;
}

void ObjectTable::remove(std::size_t index) {
  if (slots_.erase(index) != 0 && index < next_) freed_.insert(index);
}

void ObjectTable::select(std::size_t index, std::vector<meta::Record>& records) const {
  const auto found = slots_.find(index);
  if (found != slots_.end()) selectObject(found->second, records);
}

void selectObject(const Object& object, std::vector<meta::Record>& records) {
  if (const auto* pen = std::get_if<meta::Pen>(&object)) {
    records.emplace_back(meta::SelectPen{*pen});
  } else if (const auto* b = std::get_if<meta::Brush>(&object)) {
    records.emplace_back(meta::SelectBrush{*b});
  } else if (const auto* font = std::get_if<meta::Font>(&object)) {
    records.emplace_back(meta::SelectFont{*font});
  }
}

TColor colorOf(std::uint32_t colorRef) noexcept {
  // The high byte marks palette-relative colours; the RGB bytes are taken as they are.
  return static_cast<TColor>(colorRef & 0xFFFFFF);
}

meta::PenStyle penStyle(std::uint32_t style) noexcept {
  switch (style & 0xF) {
    case 1:
      return meta::PenStyle::Dash;
    case 2:
      return meta::PenStyle::Dot;
    case 3:
      return meta::PenStyle::DashDot;
    case 4:
      return meta::PenStyle::DashDotDot;
    case 5:
      return meta::PenStyle::Null;
    default:
      return meta::PenStyle::Solid;  // solid, inside-frame, user and alternate styles
  }
}

meta::Brush brush(std::uint32_t style, std::uint32_t colorRef, std::uint32_t hatch) noexcept {
  meta::Brush b;
  b.color = colorOf(colorRef);
  if (style == 1) {
    b.style = meta::BrushStyle::Null;
  } else if (style == 2 && hatch <= 5) {
    b.style = meta::BrushStyle::Hatched;
    b.hatch = static_cast<meta::Hatch>(hatch);
  } else {
    // Pattern brushes are drawn as a solid brush of their colour.
    b.style = meta::BrushStyle::Solid;
  }
  return b;
}

}  // namespace meta_detail

namespace {

// Drawings of millions of records fit in far less. The cap bounds the memory a file can ask
// for: its records decoded take up to ten times its size (64 bytes for a 6-byte record).
constexpr std::uint64_t kMaxMetafileFileBytes = std::uint64_t{64} << 20;
// An enhanced metafile's header, the longest of the two.
constexpr std::size_t kMetafileHeadBytes = 88;

// Whether the first bytes pass the header checks of the decoders, those that need no more of
// the file: false only for a file the decoders refuse at its header.
bool startsLikeMetafile(std::span<const std::uint8_t> head) {
  if (meta_detail::isEmf(head)) return true;
  const ByteReader start(head);
  std::size_t at = 0;
  constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
  if (start.has(0, 4) && start.u32(0) == kPlaceableKey) {
    if (!start.has(0, 22) || start.u16(14) == 0) return false;  // cut short, no units per inch
    at = 22;
  }
  if (!start.has(at, 18)) return false;
  const std::uint16_t type = start.u16(at);
  const std::uint16_t version = start.u16(at + 4);
  return (type == 1 || type == 2) && start.u16(at + 2) == 9 &&
         (version == 0x0100 || version == 0x0300);
}

}  // namespace

TMetafile::TMetafile(int width, int height, meta::PlayStart start,
                     std::vector<meta::Record> records, std::vector<std::uint8_t> fileBytes)
    : width_(width),
      height_(height),
      start_(start),
      records_(std::move(records)),
      fileBytes_(std::move(fileBytes)) {}

void TMetafile::SaveToFile(const std::string& fileName) const {
  saveFileSafely(fileName, fileBytes_);
}

std::unique_ptr<TMetafile> decodeMetafile(std::span<const std::uint8_t> file,
                                          const std::string& name) {
  meta_detail::Decoded decoded = meta_detail::isEmf(file) ? meta_detail::decodeEmf(file, name)
                                                          : meta_detail::decodeWmf(file, name);
  return std::make_unique<TMetafile>(decoded.width, decoded.height, decoded.start,
                                     std::move(decoded.records),
                                     std::vector<std::uint8_t>(file.begin(), file.end()));
}

std::unique_ptr<TMetafile> readMetafileFile(const std::string& fileName) {
  const InputFile file(fileName);
  if (file.size() > kMaxMetafileFileBytes) {
    meta_detail::fail(fileName, tooLongReason(file.size(), kMaxMetafileFileBytes, "metafile"));
  }
  // A file whose first bytes hold neither header is refused, in the decoder's words, before the
  // rest is read.
  const std::vector<std::uint8_t> head = file.readStart(kMetafileHeadBytes);
  if (!startsLikeMetafile(head)) decodeMetafile(head, fileName);
  const std::optional<std::vector<std::uint8_t>> bytes = file.readAll(kMaxMetafileFileBytes);
  if (!bytes) {
    meta_detail::fail(fileName, tooLongReason(std::nullopt, kMaxMetafileFileBytes, "metafile"));
  }
  return decodeMetafile(*bytes, fileName);
}

}  // namespace vorrelind
