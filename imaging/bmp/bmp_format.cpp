/*
 * Connects the BMP reader and writer to the program's general picture interface through one table
 * of functions, kBmpFormat. For reading, a file name becomes a checked opening, which a rows
 * object then owns through its reader. For saving, a layout bitmap without rows carries the width,
 * pixel format and form, while the height and the pixel rows arrive separately.
 */
#include <string_view>
#include <utility>

#include "imaging/bmp/bmp_form.h"
#include "imaging/bmp/bmp_io.h"
#include "imaging/bmp/bmp_opening.h"
#include "imaging/picture_format.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/reduced_readers.h"

namespace vorrelind {
namespace {

constexpr std::string_view kExtensions[] = {"bmp"};

// A BMP file's rows, in the order the file holds them.
class BmpRows final : public PictureRows {
 public:
  BmpRows(std::unique_ptr<bmp_detail::BmpOpening> opening, const RowsWanted& rowsWanted)
      : reader_(std::move(opening), rowsWanted), bottomUp_(!bmpRowsTopDown(reader_.bitmap())) {}
  TBitmap& bitmap() noexcept override { return reader_.bitmap(); }
  std::unique_ptr<TBitmap> take() noexcept override { return reader_.take(); }
  bool bottomUp() const noexcept override { return bottomUp_; }
  void readRows(const std::function<void(int first, int end)>& rowsRead) override {
    reader_.readRows(rowsRead);
  }

 private:
  // Must stay declared before bottomUp_: members are initialised in declaration order, and
  // bottomUp_ is worked out from this reader's bitmap.
  BmpFileReader reader_;
  bool bottomUp_;
};

std::unique_ptr<PictureRows> openRows(const std::string& fileName, const RowsWanted& rowsWanted) {
  return bmp_detail::openBmpRows(std::make_unique<bmp_detail::BmpOpening>(fileName), rowsWanted);
}

// The answer is the same whatever samples are offered; alpha goes through alphaLayout instead.
SampleFormat heldSamples(SampleFormat) {
  return kRgb8;
}

// Alpha goes into a 32-bit bitmap with an alpha mask in a V4 header, as readers expect it.
std::unique_ptr<TBitmap> alphaLayout(int width) {
  auto layout = std::make_unique<TBitmap>(width, 0, 32, std::vector<TColor>{},
                                          ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  BmpForm form;
  form.header = BmpHeader::V4;
  form.explicitMasks = true;
  layout->setForm(form);
  return layout;
}

// Its size fields would be written as zero past 4 GiB, and no reader would take it back.
std::string whyNotHeld(const TBitmap& layout, int height) {
  const std::uint64_t bytes = bmpFileBytes(layout, height);
  // An empty answer means the file fits. At 32 bits and width 32768 a row takes 131072 bytes, so
  // 32768 rows need 4294967296 bytes for pixels alone, one over the limit.
  if (bytes <= kBmpMaxFileBytes) return {};
  return "it would take " + std::to_string(bytes) + " bytes, and a BMP file holds at most " +
         std::to_string(kBmpMaxFileBytes);
}

// writeRows passes bands on without reordering them, so they must arrive in this order.
BandOrder bandOrder(const TBitmap& layout) {
  return bmpRowsTopDown(layout) ? BandOrder::TopFirst : BandOrder::BottomFirst;
}

void writeRows(const TBitmap& layout, int height, const RowBands& bands,
               const std::string& fileName, const SaveSettings&) {
  writeBmpFile(
      layout, height,
      [&] {
        // The span covers band.count rows in one block and copies nothing, so those rows must stay
        // in place until the next piece is asked for.
        const RowBand band = bands();
        return std::span<const std::uint8_t>(
            band.rows->scanLine(0), band.rows->stride() * static_cast<std::size_t>(band.count));
      },
      fileName);
}

void writeWhole(const TBitmap& bitmap, const std::string& fileName) {
  writeBmpFile(bitmap, fileName);
}

}  // namespace

std::unique_ptr<PictureRows> bmp_detail::openBmpRows(std::unique_ptr<BmpOpening> opening,
                                                     const RowsWanted& rowsWanted) {
  return std::make_unique<BmpRows>(std::move(opening), rowsWanted);
}

// The extern declaration in bmp_io.h gives this constant external linkage; a namespace-scope const
// would otherwise be local to this file.
const PictureFormat kBmpFormat{
    .name = "BMP",
    .familyName = "Bitmaps",
    .extensions = kExtensions,
    .memoryPerFileByte = 2,
    .openRows = openRows,
    .heldSamples = heldSamples,
    .holdsAnyUnsampled = true,
    .alphaLayout = alphaLayout,
    .whyNotHeld = whyNotHeld,
    .knownFileBytes = bmpFileBytes,
    .bandOrder = bandOrder,
    .writeRows = writeRows,
    .openReduced = openReducedBmp,
    .writeWhole = writeWhole,
};

}  // namespace vorrelind
