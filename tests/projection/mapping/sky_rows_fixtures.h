#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "projection/mapping/sky_job.h"

namespace vorrelind::test {

// The texture layouts the general mapping's rows are held to their references on.
enum class TextureKind { Bgr24, Grey8, Rgba16, RgbF32 };
const char* nameOf(TextureKind kind);
const char* nameOf(SkyInput::Kind kind);
const char* nameOf(Lens lens);
const char* nameOf(Filter filter);

// A texture of that layout whose samples change from texel to texel (a hash of the position and
// the channel: no two neighbours alike).
std::unique_ptr<TBitmap> scatteredTexture(TextureKind kind, int width, int height);
// A texture of that layout whose texels all hold one value (for each channel): 0.6 of the full
// scale, a float 0.375.
std::unique_ptr<TBitmap> flatTexture(TextureKind kind, int width, int height);
// The value flatTexture's samples hold, as the filters read it.
float flatValue(TextureKind kind);

// A bitmap of the samples the result of that texture has (8-bit RGB as 24-bit BGR for a texture
// of colours), every byte set to a pattern no run writes by accident.
std::unique_ptr<TBitmap> resultFor(const TBitmap& texture, int width, int height);

// Rows in which SkyRows makes its view: down the target, or up it (view row Y into target row
// height - 1 - Y), in bands of a few rows.
enum class Order { TopDown, BottomUp };

// The whole view (width x height) through SkyRows into target, view row Y into target row Y (or
// height - 1 - Y bottom up).
void projectSkyRows(const TBitmap& texture, const SkyJob& job, int width, int height,
                    TBitmap& target, Order order = Order::TopDown);

// The whole view through the job's reference (SkyReference, or SkyAreaReference for area) into
// result, sized as the view.
void projectReference(const TBitmap& texture, const SkyJob& job, TBitmap& result);

// The rows of a bitmap upside down.
std::unique_ptr<TBitmap> flipped(const TBitmap& bitmap);

// Every byte of the bitmap's rows, no padding.
std::vector<std::uint8_t> pixelBytes(const TBitmap& bitmap);

// Channel c of pixel (x, y) of a float bitmap of `channels` samples.
float floatSample(const TBitmap& bitmap, int x, int y, int c, int channels);

}  // namespace vorrelind::test
