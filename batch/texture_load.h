#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "imaging/picture.h"

namespace vorrelind {
class PictureRows;
class TBitmap;
}  // namespace vorrelind

namespace vorrelind::batch {

// A texture that the projection starts on while it is still being read. A bitmap file (BMP,
// JPEG, PNG, TIFF, OpenEXR) has its headers read first and then, on a thread of its own, its
// rows: a BMP file's bottom row first as the file holds them (the rows of the disc's rim need
// only the texture's lower rows, which come first, and the result is written from its bottom row
// too); the others top row first, the projection starting once all are in. Only the rows the
// disc reaches are read. Icons and metafiles are read whole at once.
class TextureLoad {
 public:
  // Throws what loading a picture throws (for a bitmap, whatever its headers show). rowsWanted
  // gives the top rows read for the picture's width: by default those the exact disc reaches.
  explicit TextureLoad(const std::string& file,
                       const std::function<int(int width)>& rowsWanted = {});
  ~TextureLoad();  // stops the reading and waits for it
  TextureLoad(const TextureLoad&) = delete;
  TextureLoad& operator=(const TextureLoad&) = delete;

  // W: the picture's width.
  std::int32_t width() const noexcept;
  // The picture's pixel access, as "Project" asks for it: throws NoPixelAccess for an icon or a
  // metafile. Rows not read yet are zero.
  TBitmap& pixels();
  // The bitmap being read, its rows not all in yet; null for an icon or a metafile.
  const TBitmap* bitmap() const noexcept;

  // Reads the rest of the rows: on a thread of its own for a bitmap the projection reads in place
  // (24-bit BGR, or deep, grey or alpha samples); any other is read here and now, as it is
  // converted before it is read.
  void start();
  // Blocks until the texture rows from `row` down are in place (all rows for a top-down file);
  // false when the reading failed instead. Safe from any thread.
  bool waitFor(int row) noexcept;
  bool failed() const noexcept { return failed_.load(); }
  // Waits for the reading to end; throws its error when it failed.
  void finish();

 private:
  void read() noexcept;

  TPicture picture_;
  std::unique_ptr<PictureRows> reader_;
  bool bottomUp_ = false;
  int wanted_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::atomic<int> firstReady_{0};  // rows [firstReady_, wanted_) are in place
  std::atomic<bool> done_{true};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopping_{false};
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace vorrelind::batch
