#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/graphic.h"
#include "imaging/metafile/metafile_records.h"

namespace vorrelind {

// A Windows metafile (WMF, with or without the placeable header) or enhanced metafile (EMF):
// the validated records it draws, in the neutral form of metafile_records.h, and the file's
// own bytes, which saving writes back unchanged. Width and Height are the picture's size in
// pixels at 96 dots per inch, from the header's bounds.
class TMetafile final : public TGraphic {
 public:
  TMetafile(int width, int height, meta::PlayStart start, std::vector<meta::Record> records,
            std::vector<std::uint8_t> fileBytes);

  GraphicKind Kind() const noexcept override { return GraphicKind::Metafile; }
  int Width() const noexcept override { return width_; }
  int Height() const noexcept override { return height_; }
  // Writes the original file back, byte for byte.
  void SaveToFile(const std::string& fileName) const override;

  const meta::PlayStart& playStart() const noexcept { return start_; }
  const std::vector<meta::Record>& records() const noexcept { return records_; }
  const std::vector<std::uint8_t>& fileBytes() const noexcept { return fileBytes_; }

 private:
  int width_;
  int height_;
  meta::PlayStart start_;
  std::vector<meta::Record> records_;
  std::vector<std::uint8_t> fileBytes_;
};

// Decodes a metafile held in memory, WMF or EMF as its first bytes say; name is only used in
// messages. Throws InvalidImage ("<name> is not a valid metafile: <reason>") for a bad header,
// a record outside the file or shorter than its kind needs, a missing end-of-file record, or a
// size that is empty or absurd. Records that are not drawn are skipped.
std::unique_ptr<TMetafile> decodeMetafile(std::span<const std::uint8_t> file,
                                          const std::string& name);

// Reads and decodes a metafile. Throws FileError when it cannot be read.
std::unique_ptr<TMetafile> readMetafileFile(const std::string& fileName);

}  // namespace vorrelind
