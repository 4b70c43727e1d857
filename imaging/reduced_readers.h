#pragma once

// The formats' reduced readers (see picture_preview_read.h) and what they share: which source
// rows and columns a reduced picture keeps.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/picture_formats.h"
#include "imaging/picture_preview_read.h"

namespace vorrelind {

namespace reduced_detail {

// The rows and columns of a width x height picture that a reduced one of `size` keeps.
class Picks {
 public:
  Picks(int width, int height, ReducedSize size);

  ReducedSize size() const noexcept { return size_; }
  const std::vector<int>& columns() const noexcept { return columns_; }
  const std::vector<int>& rows() const noexcept { return rows_; }
  // The reduced row that source row y becomes, or -1 when it is not kept.
  int reducedRow(int y) const noexcept;
  // Copies the kept pixels of a source row of pixelBytes-byte pixels into a reduced row.
  void pickColumns(const std::uint8_t* row, int pixelBytes, std::uint8_t* out) const noexcept;

 private:
  ReducedSize size_;
  std::vector<int> columns_;
  std::vector<int> rows_;
};

// Throws ReadAbandoned when keepReading says to stop.
void checkKeepReading(const KeepReading& keepReading);

}  // namespace reduced_detail

std::unique_ptr<ReducedPictureRead> openReducedBmp(const std::string& fileName, int boxWidth,
                                                   int boxHeight);
std::unique_ptr<ReducedPictureRead> openReducedJpeg(const std::string& fileName, int boxWidth,
                                                    int boxHeight);
std::unique_ptr<ReducedPictureRead> openReducedPng(const std::string& fileName, int boxWidth,
                                                   int boxHeight);
std::unique_ptr<ReducedPictureRead> openReducedTiff(const std::string& fileName, int boxWidth,
                                                    int boxHeight);
std::unique_ptr<ReducedPictureRead> openReducedExr(const std::string& fileName, int boxWidth,
                                                   int boxHeight);
// Any format: the whole picture read row piece by row piece, then reduced; it holds the whole
// picture for a moment.
std::unique_ptr<ReducedPictureRead> openReducedWhole(FileFormat format, const std::string& fileName,
                                                     int boxWidth, int boxHeight);
// The same for a file a whole reader has opened (all its rows wanted).
std::unique_ptr<ReducedPictureRead> reduceWhole(std::unique_ptr<PictureRows> rows, int boxWidth,
                                                int boxHeight);

}  // namespace vorrelind
