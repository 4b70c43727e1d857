// "Project" with an icon or a metafile as the texture: the resampling asks the texture for
// pixel access at the first pixel inside the disc and fails there, the pixels before it
// written and the rest of the canvas untouched.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"
#include "projection/exact/fisheye.h"
#include "tests/pictures/picture_fixtures.h"

namespace vorrelind {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

struct Texture {
  const char* file;
  Bytes bytes;
  GraphicKind kind;
  const char* named;  // what the error calls the picture
};

std::vector<Texture> textures() {
  return {
      {"t.ico", fixtures::iconFile({fixtures::dibIconImage(32, 16, 8)}), GraphicKind::Icon, "icon"},
      {"t.wmf", fixtures::sampleWmfDrawing().file(true, {0, 0, 200, 100}, 96),
       GraphicKind::Metafile, "metafile"},
      {"t.emf", fixtures::sampleEmfDrawing().file({0, 0, 199, 99}, {0, 0, 5292, 2646}),
       GraphicKind::Metafile, "metafile"},
  };
}

TEST(ProjectNonBitmap, FailsAtTheFirstTexelWithThePixelsBeforeItWritten) {
  const fs::path dir =
      fs::temp_directory_path() / ("project_pictures_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  constexpr int kN = 8;
  for (const Texture& t : textures()) {
    SCOPED_TRACE(t.file);
    const fs::path path = dir / t.file;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(t.bytes.data()),
               static_cast<std::streamsize>(t.bytes.size()));
    TPicture texture;
    texture.LoadFromFile(path.string());
    const std::int32_t W = texture.Width();
    ASSERT_GT(W, 0);

    TBitmap canvas(kN, kN, 32);
    for (int y = 0; y < kN; ++y) {
      for (int x = 0; x < kN; ++x) canvas.setPixel(x, y, clWhite);
    }
    std::vector<std::int64_t> progress;
    int textureAsked = 0;
    try {
      ProjectFisheye(
          [&]() -> TBitmap& {
            ++textureAsked;
            return texture.BitmapForPixels(512, 256);
          },
          [&]() -> TBitmap& { return canvas; }, kN, W,
          [&](std::int64_t p) { progress.push_back(p); });
      ADD_FAILURE() << "the projection read a texel of a non-bitmap";
    } catch (const NoPixelAccess& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(t.named), std::string::npos) << message;
      EXPECT_NE(message.find("not a bitmap, so it cannot be projected: choose a BMP"),
                std::string::npos)
          << message;
    }
    EXPECT_EQ(textureAsked, 1);
    EXPECT_EQ(progress, std::vector<std::int64_t>{0});
    // Column 0 of an 8-pixel square: rows 0 to 3 lie outside the disc and were written black;
    // row 4 (r = 0.9999975) is the first pixel inside, where the failure stopped the run.
    for (int y = 0; y < kN; ++y) {
      for (int x = 0; x < kN; ++x) {
        const TColor want = (x == 0 && y < 4) ? clBlack : clWhite;
        ASSERT_EQ(canvas.pixel(x, y), want) << "canvas pixel (" << x << ", " << y << ")";
      }
    }
    ASSERT_NE(texture.Graphic(), nullptr);
    EXPECT_EQ(texture.Graphic()->Kind(), t.kind);  // no white bitmap took its place
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorrelind
