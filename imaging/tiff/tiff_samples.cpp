/*
 * Turns one row of stored samples into one row of the bitmap. convertStoredRow runs
 * convertSamples, which tries the cheapest way first: a byte copy, then a red and blue swap, then
 * 64-bit floats, the palette, and last a loop chosen by the output's sample type. That order
 * matters, since the later loops rely on the earlier cases being gone. SampleReader hides from the
 * general loops whether samples are interleaved or in planes. Alpha is divided out at the end, on
 * the converted row, so the stored row is never changed.
 */
#include "imaging/tiff/tiff_samples.h"

#include <cstring>

#include "imaging/pixels/straight_alpha.h"

namespace vorrelind::tiff_detail {
namespace {

// Sample `index` of a row of packed samples of `bits` bits, high bits first.
std::uint32_t sampleAt(const std::uint8_t* row, std::size_t index, int bits) noexcept {
  switch (bits) {
    case 8:
      return row[index];
    case 16: {
      // Copied with memcpy because a row of bytes need not be aligned for wider types.
      std::uint16_t value;
      std::memcpy(&value, row + 2 * index, 2);
      return value;
    }
    case 32: {
      std::uint32_t value;
      std::memcpy(&value, row + 4 * index, 4);
      return value;
    }
    default: {
      // Samples under 8 bits: with 4 bits, index 3 starts at bit 12, so it is in byte 1 with shift
      // 8 - 4 - 4 = 0, the low half; index 2 starts at bit 8 and gets shift 4, the high half.
      const std::size_t bit = index * static_cast<std::size_t>(bits);
      const int shift = 8 - bits - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
  }
}

// Reads samples of one pixel after the other, wherever the planes keep them.
class SampleReader {
 public:
  SampleReader(const StoredSamples& stored, const std::uint8_t* const* planes) noexcept
      : stored_(stored), planes_(planes) {}

  std::uint32_t at(int x, int sample) const noexcept {
    // A plane holds one sample per pixel, so x alone is the index. Interleaved, sample 1 of pixel
    // 5 with 3 samples per pixel is at index 5 * 3 + 1 = 16.
    if (stored_.separate)
      return sampleAt(planes_[sample], static_cast<std::size_t>(x), stored_.bits);
    return sampleAt(planes_[0], static_cast<std::size_t>(x) * stored_.samplesPerPixel + sample,
                    stored_.bits);
  }

 private:
  // Both members are borrowed, so a reader must not outlive the row it was made for.
  const StoredSamples& stored_;
  const std::uint8_t* const* planes_;
};

void convertPalette(const StoredSamples& stored, const SampleReader& reader,
                    std::uint8_t* out) noexcept {
  // The largest index, 15 for 4 bits: each of the three map channels must hold last + 1 entries.
  const std::uint32_t last = (1u << stored.bits) - 1;
  for (int x = 0; x < stored.width; ++x) {
    const std::uint32_t index = reader.at(x, 0) & last;
    for (int c = 0; c < 3; ++c) {
      // The map runs red, green, blue and the output blue first, hence 2 - c. A 16-bit entry keeps
      // its high byte (0xFFFF gives 255); shifting an 8-bit entry would turn every colour black.
      const std::uint16_t entry = stored.map[static_cast<std::size_t>(2 - c)][index];
      *out++ = static_cast<std::uint8_t>(stored.map8 ? entry : entry >> 8);
    }
  }
}

// The sample that gives output channel c.
int sourceOf(const StoredSamples& stored, int c) noexcept {
  if (stored.out == kRgb8) return 2 - c;  // B, G, R
  return c;                               // the colours, then alpha: the first sample after them
}

void convertToU8(const StoredSamples& stored, const SampleReader& reader,
                 std::uint8_t* out) noexcept {
  const int channels = stored.out.channels;
  // The largest stored value, which becomes 255: at 4 bits full is 15, so a sample of 7 gives 7 *
  // 255 / 15 = 119.
  const std::uint32_t full = (1u << stored.bits) - 1;
  for (int x = 0; x < stored.width; ++x) {
    for (int c = 0; c < channels; ++c) {
      std::uint32_t value = reader.at(x, sourceOf(stored, c));
      // Only colours are inverted; alpha keeps its meaning. At 4 bits a colour of 3 becomes 12.
      if (stored.invert && c < stored.colours) value = full - value;
      *out++ = static_cast<std::uint8_t>(stored.bits == 8 ? value : value * 255 / full);
    }
  }
}

// Samples travel as unsigned bit patterns, so half and 32-bit floats arrive unchanged, without any
// numeric conversion. Channels keep the file's order, as only kRgb8 is written reversed.
template <typename Sample>
void convertWide(const StoredSamples& stored, const SampleReader& reader,
                 std::uint8_t* out) noexcept {
  const int channels = stored.out.channels;
  for (int x = 0; x < stored.width; ++x) {
    for (int c = 0; c < channels; ++c) {
      std::uint32_t value = reader.at(x, c);
      if (stored.invert && c < stored.colours) value = 0xFFFF - value;  // 16-bit integers only
      const auto sample = static_cast<Sample>(value);
      std::memcpy(out, &sample, sizeof sample);
      out += sizeof sample;
    }
  }
}

// 64-bit floats held as 32-bit ones, each rounded to the nearest float.
void convertDoubles(const StoredSamples& stored, const std::uint8_t* const* planes,
                    std::uint8_t* out) noexcept {
  const int channels = stored.out.channels;
  for (int x = 0; x < stored.width; ++x) {
    for (int c = 0; c < channels; ++c) {
      // sampleAt returns at most 32 bits, so doubles are addressed here by the same two layouts, 8
      // bytes per sample.
      const std::uint8_t* at =
          stored.separate
              ? planes[c] + 8 * static_cast<std::size_t>(x)
              : planes[0] + 8 * (static_cast<std::size_t>(x) * stored.samplesPerPixel + c);
      double value;
      std::memcpy(&value, at, 8);
      const auto sample = static_cast<float>(value);
      std::memcpy(out, &sample, 4);
      out += 4;
    }
  }
}

// Whether a row's samples are the bitmap's, in the same places.
bool sameLayout(const StoredSamples& stored) noexcept {
  // kRgb8 is excluded because its channels are reversed. The sample counts must match too: one
  // extra stored sample would shift every pixel after the first.
  return !stored.separate && !stored.palette && !stored.invert &&
         stored.bits == 8 * stored.out.sampleBytes() &&
         stored.samplesPerPixel == stored.out.channels && stored.out != kRgb8;
}

void convertSamples(const StoredSamples& stored, const std::uint8_t* const* planes,
                    std::uint8_t* out) noexcept {
  if (sameLayout(stored)) {
    std::memcpy(out, planes[0], static_cast<std::size_t>(stored.width) * stored.out.pixelBytes());
    return;
  }
  if (stored.out == kRgb8 && !stored.separate && !stored.palette && !stored.invert &&
      stored.bits == 8) {
    // Stepping by the stored sample count skips extras: with 4 samples per pixel, in moves 4 bytes
    // while out moves 3.
    const std::size_t step = static_cast<std::size_t>(stored.samplesPerPixel);
    const std::uint8_t* in = planes[0];
    for (int x = 0; x < stored.width; ++x, in += step, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    return;
  }
  // Must come before the reader is used: with 64 bits, sampleAt would fall into its packed branch
  // and compute a negative shift.
  if (stored.bits == 64) return convertDoubles(stored, planes, out);
  const SampleReader reader(stored, planes);
  if (stored.palette) return convertPalette(stored, reader, out);
  switch (stored.out.type) {
    case SampleType::U8:
      return convertToU8(stored, reader, out);
    case SampleType::U16:
    case SampleType::F16:
      return convertWide<std::uint16_t>(stored, reader, out);
    case SampleType::F32:
      return convertWide<std::uint32_t>(stored, reader, out);
  }
}

}  // namespace

// Associated alpha rules out a plain copy even when the layouts match, because convertStoredRow
// still changes the colours afterwards.
bool StoredSamples::copiesRows() const noexcept {
  return sameLayout(*this) && !associated;
}

void convertStoredRow(const StoredSamples& stored, const std::uint8_t* const* planes,
                      std::uint8_t* out) noexcept {
  convertSamples(stored, planes, out);
  // Works in place on out, so it needs the samples already in the bitmap's format and channel
  // order.
  if (stored.associated) unpremultiplyRow(stored.out, out, stored.width);
}

}  // namespace vorrelind::tiff_detail
