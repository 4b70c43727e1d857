/*
 * Turns the bytes of a Windows metafile into a TMetafile that holds both a decoded record list and
 * a copy of the file's own bytes. decodeMetafile picks the decoder from the header, then hands the
 * decoded size, starting state and records to the picture. The helpers in meta_detail serve the
 * decoding: a size check, a table of drawing objects addressed by slot, and conversions of pens,
 * brushes and colours. Creating an object just fills a slot; it reaches the record list when it is
 * selected.
 */
#include "imaging/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "imaging/errors.h"
#include "imaging/metafile_bytes.h"
#include "imaging/metafile_reader.h"
#include "imaging/safe_save.h"

namespace vorrelind {

namespace meta_detail {

void fail(const std::string& name, const std::string& reason) {
  throw InvalidImage(name + " is not a valid metafile: " + reason);
}

int pictureSide(double pixels, const std::string& name, const char* which) {
  const double rounded = std::nearbyint(pixels);
  // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
  // Rounding comes first: 0.4 becomes 0 and is refused, 0.6 becomes 1 and passes.
  if (!(rounded >= 1 && rounded <= kMaxMetafileSide)) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.0f", rounded);
    fail(name, std::string("its bounds give a ") + which + " of " + amount +
                   " pixels (a picture has 1 to " + std::to_string(kMaxMetafileSide) + ")");
  }
  return static_cast<int>(rounded);
}

// Relies on no slot below lowestFree_ being free; put may have filled the slot itself, so taken
// ones are skipped first. With 0 to 2 taken, remove(1) sets the mark to 1, the next add takes 1,
// and the one after skips 2 and takes 3.
bool ObjectTable::addToFreeSlot(Object object) {
  while (slots_.contains(lowestFree_)) ++lowestFree_;
  if (lowestFree_ >= maxSlots_) return false;
  slots_.emplace(lowestFree_++, std::move(object));
  return true;
}

bool ObjectTable::put(std::size_t index, Object object) {
  if (index >= maxSlots_) return false;
  slots_.insert_or_assign(index, std::move(object));
  return true;
}

void ObjectTable::remove(std::size_t index) noexcept {
  if (slots_.erase(index) != 0) lowestFree_ = std::min(lowestFree_, index);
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
  // The low four bits hold the dash pattern; an extended pen keeps its type, caps and joins above
  // them, so 0x10201 still gives Dash.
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

TMetafile::TMetafile(int width, int height, meta::PlayStart start,
                     std::vector<meta::Record> records, std::vector<std::uint8_t> fileBytes)
    : width_(width),
      height_(height),
      start_(start),
      records_(std::move(records)),
      fileBytes_(std::move(fileBytes)) {}

void TMetafile::SaveToFile(const std::string& fileName) const {
  // Writes the bytes the picture was decoded from, so records the decoder skipped survive a load
  // and save.
  saveFileSafely(fileName, fileBytes_);
}

std::unique_ptr<TMetafile> decodeMetafile(std::span<const std::uint8_t> file,
                                          const std::string& name) {
  // Whatever lacks the enhanced header goes to decodeWmf, which therefore also gets files that are
  // no metafile at all.
  meta_detail::Decoded decoded = meta_detail::isEmf(file) ? meta_detail::decodeEmf(file, name)
                                                          : meta_detail::decodeWmf(file, name);
  return std::make_unique<TMetafile>(decoded.width, decoded.height, decoded.start,
                                     std::move(decoded.records),
                                     std::vector<std::uint8_t>(file.begin(), file.end()));
}

std::unique_ptr<TMetafile> readMetafileFile(const std::string& fileName) {
  const std::vector<std::uint8_t> bytes = readFileBytes(fileName);
  return decodeMetafile(bytes, fileName);
}

}  // namespace vorrelind
