#include "batch/job.h"

#include "batch/canvas.h"
#include "batch/input_guard.h"
#include "batch/table_cache.h"
#include "imaging/bitmap.h"
#include "imaging/picture.h"
#include "projection/fisheye.h"
#include "projection/fisheye_table.h"
#include "window/file_names.h"

namespace vorrelind::batch {
namespace {

// The size of the window's texture image: what an empty picture's pixel access would make.
constexpr int kTextureImageWidth = 512;
constexpr int kTextureImageHeight = 256;

}  // namespace

std::string resultName(const std::string& texture, const std::string* output) {
  return output != nullptr ? *output : ResultFileName(texture);
}

void projectTexture(const JobContext& context, Canvas& canvas, const std::string& texture,
                    const std::string& result, const std::function<void(std::int64_t)>& progress) {
  context.guard->checkResult(result);
  if (canvas.bitmap == nullptr) canvas = context.canvases->take();
  {
    TPicture picture;
    picture.LoadFromFile(texture);
    const std::int32_t W = picture.Width();
    const BitmapAccess textureAccess = [&]() -> TBitmap& {
      return picture.BitmapForPixels(kTextureImageWidth, kTextureImageHeight);
    };
    const BitmapAccess canvasAccess = [&]() -> TBitmap& { return *canvas.bitmap; };

    const auto table =
        context.tables != nullptr ? context.tables->find(context.size, W, *canvas.bitmap) : nullptr;
    if (table) {
      table->apply(textureAccess(), *canvas.bitmap);
      progress(100);
    } else {
      ProjectFisheye(textureAccess, canvasAccess, context.size, W, progress);
    }
  }  // the texture's memory is given back before the result is encoded
  canvas.bitmap->SaveToFile(result);
}

}  // namespace vorrelind::batch
