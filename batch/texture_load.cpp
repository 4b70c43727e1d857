#include "batch/texture_load.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/texel_gather.h"

namespace vorrelind::batch {
namespace {

// The size of the window's texture image: what an empty picture's pixel access would make.
constexpr int kTextureImageWidth = 512;
constexpr int kTextureImageHeight = 256;

// Thrown through the reader to stop it when the texture is no longer wanted.
struct Stopped {};

}  // namespace

TextureLoad::TextureLoad(const std::string& file, const std::function<int(int width)>& rowsWanted) {
  const std::optional<FileFormat> format = formatOfFileName(file);
  if (!format) {
    picture_.LoadFromFile(file);
    return;
  }
  // W is the picture's width, so the disc reads only its top discTextureRows(width) rows; the
  // readers read no others.
  const auto rows = [&](int width) {
    return rowsWanted ? rowsWanted(width) : discTextureRows(width);
  };
  reader_ = openPictureRows(*format, file, rows);
  bottomUp_ = reader_->bottomUp();
  const TBitmap& bitmap = reader_->bitmap();
  wanted_ = std::min(bitmap.Height(), rows(bitmap.Width()));
  firstReady_ = wanted_;
  done_ = false;
}

TextureLoad::~TextureLoad() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::int32_t TextureLoad::width() const noexcept {
  return reader_ ? reader_->bitmap().Width() : picture_.Width();
}

const TBitmap* TextureLoad::bitmap() const noexcept {
  return reader_ ? &reader_->bitmap() : nullptr;
}

TBitmap& TextureLoad::pixels() {
  if (reader_) return reader_->bitmap();
  return picture_.BitmapForPixels(kTextureImageWidth, kTextureImageHeight);
}

void TextureLoad::start() {
  if (!reader_ || done_) return;
  const TBitmap& bitmap = reader_->bitmap();
  if (bitmap.bitsPerPixel() == 24 || bitmap.isSampled()) {
    try {
      thread_ = std::thread([this] { read(); });
      return;
    } catch (const std::system_error&) {
      // No thread to spare: the rows are read here and now instead.
    }
  }
  read();
}

void TextureLoad::read() noexcept {
  try {
    reader_->readRows([this](int first, int end) {
      if (stopping_) throw Stopped{};
      // Rows come from the bottom in a bottom-up file ([first, wanted)); a top-down file's
      // rows come from the top, and count only once all are in.
      if (end == wanted_) {
        const std::lock_guard lock(mutex_);
        firstReady_ = bottomUp_ ? first : 0;
      }
      arrived_.notify_all();
    });
  } catch (const Stopped&) {
    failed_ = true;
  } catch (...) {
    error_ = std::current_exception();
    failed_ = true;
  }
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  arrived_.notify_all();
}

bool TextureLoad::waitFor(int row) noexcept {
  if (firstReady_.load() <= row || done_.load()) return !failed_.load();
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return firstReady_.load() <= row || done_.load(); });
  return !failed_.load();
}

void TextureLoad::finish() {
  if (thread_.joinable()) thread_.join();
  if (reader_ && !done_) read();  // never started
  if (error_) std::rethrow_exception(error_);
}

}  // namespace vorrelind::batch
