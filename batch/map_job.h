#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/result_plan.h"
#include "batch/runner.h"
#include "batch/sky_options.h"
#include "imaging/save_settings.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind::batch {

class InputGuard;
class Progress;

// --map: the mapping a result would be made with, for another tool, in place of the result.
enum class MapKind {
  Ffmpeg,  // the x and y maps of ffmpeg's remap filter: 16-bit PGM
  StMap,   // an ST map as Nuke's STMap node reads it: 32-bit float OpenEXR
  OpenCv,  // the x and y maps of OpenCV's remap: 32-bit float OpenEXR
};

// The files a map is written to, named after the result it stands for: the result's name less
// its extension, then "_x.pgm" and "_y.pgm" (ffmpeg), ".exr" (ST map) or "_cv.exr" (OpenCV).
std::vector<std::string> mapFileNames(MapKind kind, const std::string& result);

// What every map of one command shares.
struct MapContext {
  MapKind kind = MapKind::Ffmpeg;
  std::int32_t size = 0;  // N: an N x N dome, or an N x N / 2 panorama
  Sampling sampling{};    // the aim; the filter and the outside colour do not change a map
  SkyOptions sky{};       // the view and the input
  SaveSettings settings{};
  const InputGuard* guard = nullptr;
  int threads = 1;
};

// Writes the maps of the planned textures (each eye of a stereo texture its own), one set for
// each texture size and eye: the first texture of a size (in the command's order) gets them,
// named after its result; the others of that size share them and write nothing. Only a
// texture's size is read (its headers, for a bitmap file; for six face files the first face's,
// all six being read and checked as projecting them would where a map is made). Each failure is
// reported through progress, as projecting the texture would be, while the others go on.
// REQUIRES: every entry's kind is Project.
RunSummary writeTextureMaps(const std::vector<PlannedTexture>& textures, const MapContext& context,
                            Progress& progress);

}  // namespace vorrelind::batch
