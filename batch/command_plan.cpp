#include "batch/command_plan.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "batch/frame_numbers.h"
#include "batch/job.h"
#include "batch/options.h"
#include "batch/sky_names.h"

namespace vorrelind::batch {
namespace {

bool readsFaces(const Options& options) {
  return options.sky.input == InputChoice::Faces;
}

// The eyes each texture gives a result of.
std::vector<Eye> eyesOf(const SkyOptions& sky) {
  if (sky.stereo == Stereo::None) return {Eye::Whole};
  if (sky.eye != Eye::Whole) return {sky.eye};
  return {Eye::Left, Eye::Right};
}

// The eye a result's name carries: only a stereo texture's both eyes are told apart by name.
Eye namedEye(const SkyOptions& sky, Eye eye) {
  return sky.stereo != Stereo::None && sky.eye == Eye::Whole ? eye : Eye::Whole;
}

// The face pattern whose front face's file (or numbered pattern) gave name.
std::string patternOf(const std::string& name, const std::vector<std::string>& patterns,
                      const std::vector<std::string>& fronts) {
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::optional<NumberedName> numbered = NumberedName::of(fronts[i]);
    if (!numbered) {
      if (fronts[i] == name) return patterns[i];
      continue;
    }
    if (const std::optional<std::int64_t> number = numbered->numberOf(name))
      return NumberedName::of(patterns[i])->name(*number);
  }
  return name;
}

// Face patterns' frames are found as the front face's: "sky_%c_%05d.exr" by sky_f_00001.exr,
// sky_f_00002.exr, ...; each frame is then its pattern with the number in ("sky_%c_00001.exr").
Sequence expandFaces(const std::vector<std::string>& patterns, std::int64_t first,
                     std::optional<std::int64_t> count) {
  std::vector<std::string> fronts;
  for (const std::string& pattern : patterns) fronts.push_back(faceFile(pattern, 'f'));
  Sequence sequence = expandTextures(fronts, first, count);
  for (PlacedTexture& texture : sequence.textures)
    texture.name = patternOf(texture.name, patterns, fronts);
  for (MissingFrames& frames : sequence.missing)
    for (std::size_t i = 0; i < fronts.size(); ++i)
      if (fronts[i] == frames.texture) {
        frames.texture = patterns[i];
        break;
      }
  return sequence;
}

// The results of a numbered output for each eye are an earlier run's, not textures.
TexturesBesideResults setAsideEyes(const Options& options) {
  if (!options.output) return setAsideResults(options.textures, options.output);
  TexturesBesideResults split;
  split.kept = options.textures;
  for (const Eye eye : eyesOf(options.sky)) {
    TexturesBesideResults more =
        setAsideResults(split.kept, eyeName(*options.output, namedEye(options.sky, eye)));
    split.kept = std::move(more.kept);
    split.skipped.insert(split.skipped.end(), more.skipped.begin(), more.skipped.end());
  }
  return split;
}

}  // namespace

CommandPlan planCommand(const Options& options) {
  const TexturesBesideResults given = setAsideEyes(options);
  const Sequence sequence = readsFaces(options)
                                ? expandFaces(given.kept, options.startNumber, options.frames)
                                : expandTextures(given.kept, options.startNumber, options.frames);

  // Each texture's results: --output's name, numbered from --start-number by the texture's place
  // when it holds a number, else the default rule's; then one per eye.
  const std::optional<NumberedName> numbered =
      options.output ? NumberedName::of(*options.output) : std::nullopt;
  std::vector<std::string> names;
  std::vector<std::string> results;
  std::vector<Eye> eyes;
  std::vector<std::int64_t> places;
  for (const PlacedTexture& texture : sequence.textures) {
    const std::string result =
        numbered ? numbered->name(options.startNumber + texture.place)
                 : resultName(readsFaces(options) ? withoutFaceLetter(texture.name) : texture.name,
                              options.output ? &*options.output : nullptr, options.formatExtension);
    for (const Eye eye : eyesOf(options.sky)) {
      names.push_back(texture.name);
      results.push_back(eyeName(result, namedEye(options.sky, eye)));
      eyes.push_back(eye);
      places.push_back(texture.place);
    }
  }

  // Every shard plans the whole command, so that each decides as one run would.
  std::vector<PlannedTexture> all = planResults(names, results);
  for (std::size_t i = 0; i < all.size(); ++i) all[i].eye = eyes[i];
  CommandPlan command;
  if (options.shard.count > 1) {
    // Textures set aside have no place: each one's note is left to one shard.
    for (std::size_t i = 0; i < given.skipped.size(); ++i)
      if (options.shard.takes(static_cast<std::int64_t>(i)))
        command.plan.push_back(given.skipped[i]);
    for (std::size_t i = 0; i < all.size(); ++i)
      if (options.shard.takes(places[i])) command.plan.push_back(std::move(all[i]));
  } else {
    command.plan = given.skipped;
    command.plan.insert(command.plan.end(), all.begin(), all.end());
  }
  for (const MissingFrames& frames : sequence.missing)
    if (std::optional<std::string> report = missingReport(frames, options.shard))
      command.missing.push_back(std::move(*report));
  return command;
}

std::vector<std::string> inputFiles(const Options& options, const PlannedTexture& texture) {
  if (!readsFaces(options)) return {texture.texture};
  std::vector<std::string> files;
  for (const char letter : kFaceLetters) files.push_back(faceFile(texture.texture, letter));
  return files;
}

}  // namespace vorrelind::batch
