/*
 * Decodes a stream of two-byte codes straight into the bitmap's scan lines. RleDecoder::run reads
 * a code and hands it to a method for encoded runs, literal runs or deltas, or handles the end
 * codes itself. They share a byte cursor and a pixel position, and each step has to call need
 * before reading further bytes and checkSpan before writing pixels. A refusal throws midway, with
 * the runs decoded so far already in the bitmap.
 */
#include "imaging/bmp/bmp_rle.h"

#include <cstring>

#include "imaging/bmp/bmp_messages.h"
#include "imaging/pixels/bitmap.h"

namespace vorrelind {

namespace {

// A first byte of 0 turns the second into a command: 0, 1 and 2 are named below, and 3 to 255 give
// the pixel count of a literal run.
constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

const char* codecName(RleCodec codec) noexcept {
  switch (codec) {
    case RleCodec::Rle4:
      return "RLE4";
    case RleCodec::Rle8:
      return "RLE8";
    case RleCodec::Rle24:
      return "RLE24";
  }
  return "RLE";
}

// Walks the stream; the position is (x, row) with row counted from the bottom of the image.
class RleDecoder {
 public:
  RleDecoder(RleCodec codec, std::span<const std::uint8_t> data, TBitmap& bitmap,
             const std::string& name)
      : codec_(codec),
        data_(data),
        bitmap_(bitmap),
        name_(name),
        width_(bitmap.Width()),
        height_(bitmap.Height()) {}

  void run() {
    while (position_ < data_.size()) {
      // Saved before the cursor moves, so that a message names the start of the code even when the
      // fault shows up in its later bytes.
      codeStart_ = position_;
      need(2, "code");
      const std::uint8_t count = data_[position_];
      const std::uint8_t value = data_[position_ + 1];
      position_ += 2;
      if (count != kEscape) {
        encodedRun(count, value);
      } else if (value == kEndOfLine) {
        // row_ may come to rest at height_, just past the top row, so the top row can have its own
        // end-of-line code. In an image 2 rows high the second such code is accepted and a third
        // is refused.
        if (row_ >= height_) fail("an end-of-line code lies past the top row");
        x_ = 0;
        ++row_;
      } else if (value == kEndOfBitmap) {
        return;
      } else if (value == kDelta) {
        delta();
      } else {
        absoluteRun(value);
      }
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    failInvalidBmp(name_, "at byte " + std::to_string(codeStart_) + " of its " + codecName(codec_) +
                              " data, " + what);
  }

  void need(std::size_t bytes, const char* what) const {
    // The subtraction cannot wrap because position_ never passes the end of the data; absoluteRun
    // clamps it to keep that so.
    if (data_.size() - position_ < bytes) {
      fail(std::string("the compressed data ends inside a ") + what);
    }
  }

  // The pixels [x, x + count) of the current row are about to be set.
  void checkSpan(int count) const {
    if (row_ >= height_) fail("a run lies above the top row of the image");
    // A full row leaves x_ at width_ and does not wrap to the next one, so any run before an
    // end-of-line code or a delta to a new row fails here. At column 8 of 10, a run of 2 fits and
    // a run of 3 is refused.
    if (count > width_ - x_) {
      fail("a run of " + std::to_string(count) + " pixels at column " + std::to_string(x_) +
           " goes past the end of the " + std::to_string(width_) + "-pixel row");
    }
  }

  // Stream rows count up from the bottom while scan lines count down from the top. Valid only
  // while row_ is below height_, so checkSpan goes first.
  std::uint8_t* rowBytes() const noexcept { return bitmap_.scanLine(height_ - 1 - row_); }

  // Even columns use the high nibble and odd ones the low; the neighbour's nibble is kept. Column
  // 5 is the low nibble of byte 2.
  static void setNibble(std::uint8_t* row, int x, std::uint8_t index) noexcept {
    std::uint8_t& byte = row[x / 2];
    byte = (x % 2 == 0) ? static_cast<std::uint8_t>((byte & 0x0F) | (index << 4))
                        : static_cast<std::uint8_t>((byte & 0xF0) | (index & 0x0F));
  }

  void encodedRun(int count, std::uint8_t value) {
    std::uint8_t bgr[3] = {value, 0, 0};
    if (codec_ == RleCodec::Rle24) {
      // The pixel is 3 bytes: the code is the count byte and then blue, green, red.
      need(2, "run");
      bgr[1] = data_[position_];
      bgr[2] = data_[position_ + 1];
      position_ += 2;
    }
    checkSpan(count);
    std::uint8_t* row = rowBytes();
    switch (codec_) {
      case RleCodec::Rle8:
        std::memset(row + x_, value, static_cast<std::size_t>(count));
        break;
      case RleCodec::Rle4:
        // The two nibbles of the value alternate, high one first.
        for (int i = 0; i < count; ++i) {
          // The alternation follows the run and not the column: value 0xAB starting at column 3
          // sets A, B, A in columns 3, 4, 5.
          setNibble(row, x_ + i, static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F));
        }
        break;
      case RleCodec::Rle24:
        for (int i = 0; i < count; ++i) std::memcpy(row + 3 * (x_ + i), bgr, 3);
        break;
    }
    x_ += count;
  }

  void absoluteRun(int count) {
    std::size_t bytes = static_cast<std::size_t>(count);
    // Two pixels share a byte and an odd count takes one more half: 5 pixels take 3 bytes, and the
    // padding below moves the cursor by 4.
    if (codec_ == RleCodec::Rle4) bytes = (bytes + 1) / 2;
    if (codec_ == RleCodec::Rle24) bytes *= 3;
    need(bytes, "literal run");
    checkSpan(count);
    const std::uint8_t* in = data_.data() + position_;
    std::uint8_t* row = rowBytes();
    switch (codec_) {
      case RleCodec::Rle8:
        std::memcpy(row + x_, in, bytes);
        break;
      case RleCodec::Rle4:
        for (int i = 0; i < count; ++i) {
          const std::uint8_t byte = in[i / 2];
          // The source nibble goes by the place in the run, the target nibble by the column. They
          // differ when the run starts at an odd column, so bytes cannot simply be copied.
          setNibble(row, x_ + i, static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F));
        }
        break;
      case RleCodec::Rle24:
        std::memcpy(row + 3 * x_, in, bytes);
        break;
    }
    x_ += count;
    // Literal runs are padded to a 16-bit boundary; a missing last pad byte is forgiven.
    position_ += bytes + bytes % 2;
    if (position_ > data_.size()) position_ = data_.size();
  }

  // Moves the position without writing, so skipped pixels keep their value. Both distances are
  // checked before either is applied.
  void delta() {
    need(2, "delta code");
    const int right = data_[position_];
    const int up = data_[position_ + 1];
    position_ += 2;
    if (right > width_ - x_) {
      fail("a delta of " + std::to_string(right) + " pixels from column " + std::to_string(x_) +
           " moves past the end of the " + std::to_string(width_) + "-pixel row");
    }
    // Landing just past the top row is allowed only at column 0, the same place the top row's
    // end-of-line code leads to. From row 3 of 4, an up of 1 passes with x_ and right both 0, but
    // not from column 2.
    if (up > height_ - row_ || (up == height_ - row_ && x_ + right > 0)) {
      fail("a delta of " + std::to_string(up) + " rows moves past the top row of the image");
    }
    x_ += right;
    row_ += up;
  }

  RleCodec codec_;
  std::span<const std::uint8_t> data_;
  // The bitmap and the name are held by reference; decodeRle builds, runs and drops the decoder in
  // one statement, within their lifetime.
  TBitmap& bitmap_;
  const std::string& name_;
  int width_;
  int height_;
  std::size_t position_ = 0;
  std::size_t codeStart_ = 0;  // where the code being decoded begins, for messages
  // Between codes x_ stays within 0 to width_ and row_ within 0 to height_, both ends included.
  int x_ = 0;
  int row_ = 0;
};

}  // namespace

void decodeRle(RleCodec codec, std::span<const std::uint8_t> data, TBitmap& bitmap,
               const std::string& name) {
  RleDecoder(codec, data, bitmap, name).run();
}

}  // namespace vorrelind
