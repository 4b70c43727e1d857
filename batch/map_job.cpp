#include "batch/map_job.h"

#include <exception>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "batch/eye_region.h"
#include "batch/face_strip.h"
#include "batch/input_guard.h"
#include "batch/progress.h"
#include "batch/sky_names.h"
#include "imaging/files/safe_save.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/picture_preview_read.h"
#include "imaging/pixels/bitmap.h"
#include "projection/mapping/maps/ffmpeg_map.h"
#include "projection/mapping/maps/opencv_map.h"
#include "projection/mapping/maps/sky_map_source.h"
#include "projection/mapping/maps/st_map.h"

namespace vorrelind::batch {
namespace {

struct TextureSize {
  int width = 0;
  int height = 0;
  auto operator<=>(const TextureSize&) const = default;
};

std::string sizeText(TextureSize size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// A bitmap file's size from its headers alone; any other picture is loaded as projecting it
// would load it (and refused as that would refuse it: an icon or a metafile has no texels).
TextureSize pictureSize(const std::string& file) {
  if (const std::optional<FileFormat> format = formatOfFileName(file)) {
    const std::unique_ptr<ReducedPictureRead> read = openReducedPicture(*format, file, 1, 1);
    return {read->width(), read->height()};
  }
  TPicture picture;
  picture.LoadFromFile(file);
  const TBitmap& pixels = picture.BitmapForPixels(picture.Width(), picture.Height());
  return {pixels.Width(), pixels.Height()};
}

// The texture's size; for six face files, the 6 x 1 strip's their first face gives.
TextureSize textureSize(const std::string& texture, InputChoice input) {
  if (input != InputChoice::Faces) return pictureSize(texture);
  const std::string first = faceFile(texture, kFaceLetters[0]);
  const TextureSize face = pictureSize(first);
  if (face.width != face.height)
    throw std::runtime_error("face " + first + " is " + sizeText(face) +
                             ": a cube's faces are square");
  return {6 * face.width, face.height};
}

std::string withoutExtension(const std::string& name) {
  const std::string extension = fileExtension(name);
  return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

// Six face files whose maps are to be made are checked as projecting them would check them
// (each there, square, all of one size), by assembling them once.
void checkFaces(const std::string& texture, InputChoice input) {
  if (input == InputChoice::Faces) loadFaceStrip(texture);
}

void writeMaps(const MapContext& context, const std::string& texture, TextureSize size, Eye eye,
               const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    context.guard->checkResult(file);
    checkSaveTarget(file);
  }
  if (context.kind == MapKind::Ffmpeg) checkFfmpegMapTexture(texture, size.width, size.height);
  SkyJob job = skyJobOf(context.sky);
  job.sampling = context.sampling;
  job.input.region = eyeRegion(size.width, size.height, context.sky.stereo, eye);
  const SkyMapSource source(job, context.size, viewRows(context.sky, context.size), size.width,
                            size.height);
  switch (context.kind) {
    case MapKind::Ffmpeg:
      writeFfmpegMaps(source, files[0], files[1], context.threads);
      break;
    case MapKind::StMap:
      writeStMap(source, files[0], context.settings, context.threads);
      break;
    case MapKind::OpenCv:
      writeOpenCvMap(source, files[0], context.settings, context.threads);
      break;
  }
}

}  // namespace

std::vector<std::string> mapFileNames(MapKind kind, const std::string& result) {
  const std::string stem = withoutExtension(result);
  switch (kind) {
    case MapKind::Ffmpeg:
      return {stem + "_x.pgm", stem + "_y.pgm"};
    case MapKind::StMap:
      return {stem + ".exr"};
    case MapKind::OpenCv:
      return {stem + "_cv.exr"};
  }
  return {};
}

RunSummary writeTextureMaps(const std::vector<PlannedTexture>& textures, const MapContext& context,
                            Progress& progress) {
  RunSummary summary;
  std::set<std::pair<TextureSize, Eye>> written;  // the sizes and eyes whose maps are made
  for (std::size_t i = 0; i < textures.size(); ++i) {
    const std::string& texture = textures[i].texture;
    const Eye eye = textures[i].eye;
    progress.started(i, texture);
    try {
      const TextureSize size = textureSize(texture, context.sky.input);
      if (!written.contains({size, eye})) {
        checkFaces(texture, context.sky.input);
        writeMaps(context, texture, size, eye, mapFileNames(context.kind, textures[i].result));
        written.insert({size, eye});
      }
      ++summary.done;
    } catch (const std::bad_alloc&) {
      ++summary.failed;
      progress.error(failureMessage(texture, "not enough memory to make its map"));
    } catch (const std::exception& error) {
      ++summary.failed;
      progress.error(failureMessage(texture, error.what()));
    }
    progress.finished(i);
  }
  return summary;
}

}  // namespace vorrelind::batch
