#pragma once

// What the WMF and EMF readers share. Private to the metafile readers.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "imaging/metafile/metafile_records.h"

namespace vorrelind::meta_detail {

// A picture side beyond this is refused as absurd.
inline constexpr int kMaxMetafileSide = 65536;

[[noreturn]] void fail(const std::string& name, const std::string& reason);

struct Decoded {
  int width = 0;
  int height = 0;
  meta::PlayStart start;
  std::vector<meta::Record> records;
};

bool isEmf(std::span<const std::uint8_t> file) noexcept;
Decoded decodeWmf(std::span<const std::uint8_t> file, const std::string& name);
Decoded decodeEmf(std::span<const std::uint8_t> file, const std::string& name);

// A picture side in pixels, rounded; throws when it is not in 1 ... kMaxMetafileSide.
int pictureSide(double pixels, const std::string& name, const char* which);

// The file's graphic objects. Objects that are not drawn (palettes, regions, pattern brushes)
// hold their slot as monostate so that later indices stay right.
using Object = std::variant<std::monostate, meta::Pen, meta::Brush, meta::Font>;

class ObjectTable {
 public:
  explicit ObjectTable(std::size_t maxSlots) : maxSlots_(maxSlots) {}

  // Into the lowest free slot, as a Windows metafile does. False when every slot is taken.
  bool addToFreeSlot(Object object);
  // Into a numbered slot, as an enhanced metafile does. False when index is out of range.
  bool put(std::size_t index, Object object);
  void remove(std::size_t index);
  // The selection record for the object in the slot, appended to records; nothing for an
  // empty slot or an object that is not drawn.
  void select(std::size_t index, std::vector<meta::Record>& records) const;

 private:
  std::size_t maxSlots_;
  // Only the slots in use are stored: a file naming handle 60000 gets no table that large.
  std::map<std::size_t, Object> slots_;
  // Every slot below next_ is either in slots_ or in freed_, so the lowest free slot is the
  // first of freed_ or, with none freed, the first from next_ up that put() left empty: each
  // slot is passed over once, and no allocation searches the table.
  std::set<std::size_t> freed_;
  std::size_t next_ = 0;
};

void selectObject(const Object& object, std::vector<meta::Record>& records);

meta::PenStyle penStyle(std::uint32_t style) noexcept;
meta::Brush brush(std::uint32_t style, std::uint32_t colorRef, std::uint32_t hatch) noexcept;
TColor colorOf(std::uint32_t colorRef) noexcept;

}  // namespace vorrelind::meta_detail
