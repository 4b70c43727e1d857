#include "batch/sky_options.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "batch/options.h"
#include "batch/sky_names.h"
#include "projection/mapping/lens.h"
#include "runtime/strings.h"

namespace vorrelind::batch {
namespace {

constexpr std::pair<std::string_view, Lens> kLenses[] = {
    {"equidistant", Lens::Equidistant},
    {"equisolid", Lens::Equisolid},
    {"stereographic", Lens::Stereographic},
    {"orthographic", Lens::Orthographic},
};
constexpr std::pair<std::string_view, Frame> kFrames[] = {
    {"circle", Frame::Circle},
    {"full", Frame::Full},
};
constexpr std::pair<std::string_view, InputChoice> kInputs[] = {
    {"equirect", InputChoice::Equirect}, {"equirect180", InputChoice::Equirect180},
    {"c3x2", InputChoice::Cube3x2},      {"c6x1", InputChoice::Cube6x1},
    {"c1x6", InputChoice::Cube1x6},      {"faces", InputChoice::Faces},
    {"fisheye", InputChoice::Fisheye},
};
constexpr std::pair<std::string_view, Stereo> kStereo[] = {
    {"tb", Stereo::TopBottom},
    {"sbs", Stereo::SideBySide},
};
constexpr std::pair<std::string_view, Eye> kEyes[] = {
    {"left", Eye::Left},
    {"right", Eye::Right},
};
constexpr std::pair<std::string_view, SkyView::Kind> kViews[] = {
    {"dome", SkyView::Kind::Dome},
    {"equirect", SkyView::Kind::Equirect},
};

enum class SkyKey { To, Lens, Frame, Input, InputLens, InputFov, Stereo, Eye };

constexpr std::pair<std::string_view, SkyKey> kNames[] = {
    {"to", SkyKey::To},
    {"lens", SkyKey::Lens},
    {"frame", SkyKey::Frame},
    {"input", SkyKey::Input},
    {"input-lens", SkyKey::InputLens},
    {"input-fov", SkyKey::InputFov},
    {"stereo", SkyKey::Stereo},
    {"eye", SkyKey::Eye},
};

const SkyKey* findKey(std::string_view name) {
  for (const auto& [spelled, key] : kNames)
    if (spelled == name) return &key;
  return nullptr;
}

// A lens's field of view checked as the mapping checks it, refused as a usage error.
void checkField(Lens lens, double fov, std::string_view option) {
  try {
    checkLensField(lens, fov, option);
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
}

}  // namespace

bool SkyOptions::isDefault() const noexcept {
  return view == SkyView{} && input == InputChoice::Equirect && inputLens == Lens::Equidistant &&
         inputFov == 180 && stereo == Stereo::None && eye == Eye::Whole;
}

bool isSkyOption(std::string_view name) {
  return findKey(name) != nullptr;
}

void applySkyOption(SkyOptions& sky, std::string_view name, std::string_view option,
                    std::string_view value) {
  const SkyKey* key = findKey(name);
  if (key == nullptr) throw UsageError("unknown option " + std::string(option));
  switch (*key) {
    case SkyKey::To:
      sky.view.kind = readChoice(option, value, kViews);
      break;
    case SkyKey::Lens:
      sky.view.lens = readChoice(option, value, kLenses);
      sky.lensGiven = true;
      break;
    case SkyKey::Frame:
      sky.view.frame = readChoice(option, value, kFrames);
      sky.frameGiven = true;
      break;
    case SkyKey::Input:
      sky.input = readChoice(option, value, kInputs);
      break;
    case SkyKey::InputLens:
      sky.inputLens = readChoice(option, value, kLenses);
      sky.inputLensGiven = true;
      break;
    case SkyKey::InputFov: {
      const double fov = readDegrees(option, value);
      if (!(fov > 0 && fov <= 360))
        throw UsageError(std::string(option) + " must be more than 0 and at most 360, not " +
                         std::string(value));
      sky.inputFov = fov;
      sky.inputFovGiven = true;
      break;
    }
    case SkyKey::Stereo:
      sky.stereo = readChoice(option, value, kStereo);
      break;
    case SkyKey::Eye:
      sky.eye = readChoice(option, value, kEyes);
      break;
  }
}

void checkSkyOptions(const Options& options) {
  const SkyOptions& sky = options.sky;
  if (options.raw && sky.input == InputChoice::Faces)
    throw UsageError("--input faces reads six face files; --raw reads one stream of frames");
  if (options.raw && sky.stereo != Stereo::None && sky.eye == Eye::Whole)
    throw UsageError(
        "--stereo makes a result for each eye, but --raw writes one stream: give --eye left or "
        "right");
  if (sky.input != InputChoice::Fisheye && (sky.inputLensGiven || sky.inputFovGiven))
    throw UsageError(std::string(sky.inputLensGiven ? "--input-lens" : "--input-fov") +
                     " describes a fisheye texture: give --input fisheye, or leave it out");
  if (sky.eye != Eye::Whole && sky.stereo == Stereo::None)
    throw UsageError("--eye picks one eye of a stereo texture: give --stereo tb or sbs too");
  if (sky.stereo != Stereo::None && sky.input == InputChoice::Faces)
    throw UsageError(
        "--stereo reads two eyes from one texture; --input faces reads six face files");
  if (sky.input == InputChoice::Faces)
    for (const std::string& texture : options.textures)
      if (!holdsFaceLetter(texture))
        throw UsageError(
            "--input faces reads six files named by a pattern with %c for the face "
            "letter (sky_%c.png), but " +
            texture + " has none");
  if (sky.view.kind == SkyView::Kind::Equirect) {
    if (sky.lensGiven || sky.frameGiven)
      throw UsageError(std::string(sky.lensGiven ? "--lens" : "--frame") +
                       " shapes a dome master; --to equirect makes a panorama");
    if (options.sampling.aim.fov != 180)
      throw UsageError("--fov is a dome master's field of view; --to equirect shows the whole sky");
    if (options.size > 0 && options.size % 2 != 0)
      throw UsageError("--to equirect makes an N x N/2 panorama: the size N must be even, not " +
                       IntToStr(options.size));
  } else {
    checkField(sky.view.lens, options.sampling.aim.fov, "--fov");
  }
  if (sky.input == InputChoice::Fisheye) checkField(sky.inputLens, sky.inputFov, "--input-fov");
}

std::string skyOptionsUsage() {
  return "      --to T         dome (default: a dome master) or equirect (an N x N/2\n"
         "                     panorama of the aimed sky; N even)\n"
         "      --lens L       the dome master's lens: equidistant (default), equisolid,\n"
         "                     stereographic or orthographic\n"
         "      --frame F      circle (default: the disc alone) or full (the whole square,\n"
         "                     the corners showing the sky past the rim)\n"
         "      --input I      what the textures hold: equirect (default), equirect180\n"
         "                     (W x W, half the sky), c3x2, c6x1, c1x6 (cube strips as\n"
         "                     ffmpeg's v360 writes them), faces (six files, %c the face\n"
         "                     letter r l u d f b: sky_%c.png) or fisheye\n"
         "      --input-lens L  a fisheye texture's lens (default equidistant)\n"
         "      --input-fov DEG  a fisheye texture's field of view (default 180)\n"
         "      --stereo S     the texture holds two eyes: tb (left eye on top) or sbs\n"
         "                     (left eye on the left); results named _L and _R\n"
         "      --eye E        only this eye of a stereo texture: left or right, named\n"
         "                     as a plain result\n";
}

std::int32_t viewRows(const SkyOptions& sky, std::int32_t N) noexcept {
  return sky.view.kind == SkyView::Kind::Equirect ? N / 2 : N;
}

SkyJob skyJobOf(const SkyOptions& sky) {
  SkyJob job;
  job.view = sky.view;
  switch (sky.input) {
    case InputChoice::Equirect:
      job.input.kind = SkyInput::Kind::Equirect;
      break;
    case InputChoice::Equirect180:
      job.input.kind = SkyInput::Kind::Equirect180;
      break;
    case InputChoice::Cube3x2:
      job.input.kind = SkyInput::Kind::Cube3x2;
      break;
    case InputChoice::Cube6x1:
    case InputChoice::Faces:
      job.input.kind = SkyInput::Kind::Cube6x1;
      break;
    case InputChoice::Cube1x6:
      job.input.kind = SkyInput::Kind::Cube1x6;
      break;
    case InputChoice::Fisheye:
      job.input.kind = SkyInput::Kind::Fisheye;
      job.input.lens = sky.inputLens;
      job.input.fov = sky.inputFov;
      break;
  }
  return job;
}

}  // namespace vorrelind::batch
