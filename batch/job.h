#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "batch/eye.h"
#include "batch/sky_options.h"
#include "imaging/file_format.h"
#include "imaging/picture_formats.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind::batch {

class CanvasSource;
class InputGuard;
class TableCache;

// What every texture of one command shares.
struct JobContext {
  std::int32_t size = 0;
  const CanvasSource* canvases = nullptr;
  const InputGuard* guard = nullptr;
  TableCache* tables = nullptr;         // null: every texture is projected directly
  int workers = 1;                      // threads making each result's rows
  FileFormat format = defaultFormat();  // the results' file format
  SaveSettings settings{};
  Sampling sampling{};  // the defaults: the exact mapping, black outside
  SkyOptions sky{};     // the defaults: full panoramas into equidistant dome masters
};

// The result's name: --output when given, else the window's name for the texture's result, with
// the extension given.
std::string resultName(const std::string& texture, const std::string* output,
                       const std::string& extension = "bmp");

// Projects one texture as the window's "Project" does (or filtered and aimed as the context's
// sampling asks), W being the loaded picture's width, and
// saves the result through the imaging core's safe save: the canvas with the fisheye of the
// texture over its top-left N x N square; as a BMP, byte for byte the file the window writes. The
// rows are made while the file is written. progress gets the percentage done. Throws on any
// failure; nothing is saved then. Any other input, view or eye than a whole full panorama into
// an equidistant circle goes through the general mapping (projectSky), texture then being a face
// pattern for --input faces.
void projectTexture(const JobContext& context, const std::string& texture,
                    const std::string& result, const std::function<void(std::int64_t)>& progress,
                    Eye eye = Eye::Whole);

}  // namespace vorrelind::batch
