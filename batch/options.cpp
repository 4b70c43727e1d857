#include "batch/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/strings.h"

namespace vorrelind::batch {

double readDegrees(std::string_view option, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      !std::isfinite(value))
    throw UsageError(std::string(option) + ": '" + std::string(text) +
                     "' is not a number of degrees");
  return value;
}

std::size_t readChoiceIndex(std::string_view option, std::string_view text,
                            std::span<const std::string_view> names) {
  std::string key(text);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
    list += (list.empty() ? "" : ", ") + std::string(names[i]);
  }
  throw UsageError(std::string(option) + " must be one of " + list + ", not '" + std::string(text) +
                   "'");
}

namespace {

enum class Key {
  Size,
  Canvas,
  Output,
  Format,
  Filter,
  Fov,
  Yaw,
  Pitch,
  Roll,
  Outside,
  StartNumber,
  Frames,
  Shard,
  Raw,
  Range,
  Matrix,
  Map,
  Jobs,
  Quiet,
  Help,
  Version
};

struct Spelling {
  char shortName;  // 0: none
  std::string_view longName;
  Key key;
  bool takesValue;
};

constexpr Spelling kSpellings[] = {
    {'n', "size", Key::Size, true},
    {'c', "canvas", Key::Canvas, true},
    {'o', "output", Key::Output, true},
    {0, "format", Key::Format, true},
    {0, "filter", Key::Filter, true},
    {0, "fov", Key::Fov, true},
    {0, "yaw", Key::Yaw, true},
    {0, "pitch", Key::Pitch, true},
    {0, "roll", Key::Roll, true},
    {0, "outside", Key::Outside, true},
    {0, "start-number", Key::StartNumber, true},
    {0, "frames", Key::Frames, true},
    {0, "shard", Key::Shard, true},
    {0, "raw", Key::Raw, true},
    {0, "range", Key::Range, true},
    {0, "matrix", Key::Matrix, true},
    {0, "map", Key::Map, true},
    {'j', "jobs", Key::Jobs, true},
    {'q', "quiet", Key::Quiet, false},
    {'h', "help", Key::Help, false},
    {0, "version", Key::Version, false},
};

const Spelling* findShort(char name) {
  for (const Spelling& s : kSpellings)
    if (s.shortName != 0 && s.shortName == name) return &s;
  return nullptr;
}

const Spelling* findLong(std::string_view name) {
  for (const Spelling& s : kSpellings)
    if (s.longName == name) return &s;
  return nullptr;
}

std::int32_t readInteger(std::string_view option, std::string_view text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError& error) {
    throw UsageError(std::string(option) + ": " + error.what());
  }
}

std::int32_t readBetween(std::string_view option, std::string_view text, std::int32_t low,
                         std::int32_t high) {
  const std::int32_t value = readInteger(option, text);
  if (value < low || value > high)
    throw UsageError(std::string(option) + " must be " + IntToStr(low) + " to " + IntToStr(high) +
                     ", not " + std::string(text));
  return value;
}

// A whole decimal number from low to high, the whole text.
std::int64_t readWhole(std::string_view option, std::string_view text, std::int64_t low,
                       std::int64_t high) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw UsageError(std::string(option) + " must be a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + std::string(text) + "'");
  return value;
}

// "K/M" with 0 <= K < M.
Shard readShard(std::string_view option, std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto refuse = [&]() -> Shard {
    throw UsageError(std::string(option) +
                     " must be K/M, this shard K of M counted from 0 (0 <= K < M), not '" +
                     std::string(text) + "'");
  };
  if (slash == std::string_view::npos) return refuse();
  Shard shard;
  for (auto [part, value] : {std::pair{text.substr(0, slash), &shard.index},
                             std::pair{text.substr(slash + 1), &shard.count}}) {
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) return refuse();
  }
  if (shard.count < 1 || shard.index < 0 || shard.index >= shard.count) return refuse();
  return shard;
}

// "#RRGGBB", six hexadecimal digits.
TColor readColour(std::string_view option, std::string_view text) {
  unsigned value = 0;
  const bool shaped = text.size() == 7 && text.front() == '#';
  const auto [end, error] = shaped
                                ? std::from_chars(text.data() + 1, text.data() + 7, value, 16)
                                : std::from_chars_result{text.data(), std::errc::invalid_argument};
  if (!shaped || error != std::errc() || end != text.data() + 7)
    throw UsageError(std::string(option) + " must be black, transparent or #RRGGBB, not '" +
                     std::string(text) + "'");
  return rgbColor(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value));
}

constexpr std::pair<std::string_view, Filter> kFilters[] = {
    {"nearest", Filter::Nearest},
    {"bilinear", Filter::Bilinear},
    {"bicubic", Filter::Bicubic},
    {"area", Filter::Area},
};

constexpr std::pair<std::string_view, RawRange> kRanges[] = {
    {"tv", RawRange::Tv},
    {"pc", RawRange::Pc},
};

constexpr std::pair<std::string_view, RawMatrix> kMatrices[] = {
    {"bt601", RawMatrix::Bt601},
    {"bt709", RawMatrix::Bt709},
    {"bt2020", RawMatrix::Bt2020},
};
// A format's writing option ("--jpeg-quality 80"), kept as its canonical text.
void applyFormatOption(Options& options, const FormatOption& formatOption, std::string_view option,
                       std::string_view value) {
  options.save.set(
      formatOption,
      formatOption.choices.empty()
          ? IntToStr(readBetween(option, value, formatOption.low, formatOption.high))
          : std::string(
                formatOption.choices[readChoiceIndex(option, value, formatOption.choices)]));
}

const FormatOption* findFormatOption(std::string_view name) {
  for (const FileFormat format : pictureFormats()) {
    for (const FormatOption& option : format->options)
      if (option.name == name) return &option;
  }
  return nullptr;
}

// "bmp, jpg, jpeg, ... or exr": every extension a result format is named by.
std::string resultExtensions() {
  std::vector<std::string_view> names;
  for (const FileFormat format : pictureFormats())
    names.insert(names.end(), format->extensions.begin(), format->extensions.end());
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
  return list;
}

// --map: which tool's map, and the options that make no sense without a result.
constexpr std::pair<std::string_view, MapKind> kMapKinds[] = {
    {"ffmpeg", MapKind::Ffmpeg},
    {"stmap", MapKind::StMap},
    {"opencv", MapKind::OpenCv},
};

MapKind readMapKind(std::string_view option, std::string_view value) {
  return readChoice(option, value, kMapKinds);
}

void checkMap(const Options& options) {
  if (options.raw)
    throw UsageError(
        "--map writes the mapping of texture files; a raw stream has no file to name it");
  if (options.canvas)
    throw UsageError("--map writes the mapping alone, over no canvas; --canvas does not apply");
  if (options.shard.count > 1)
    throw UsageError(
        "--map writes one map for all the textures of one size; run it without --shard");
}

void apply(Options& options, const Spelling& spelling, std::string_view option,
           std::string_view value) {
  switch (spelling.key) {
    case Key::Size:
      options.size = readInteger(option, value);
      break;
    case Key::Canvas:
      if (value.empty()) throw UsageError(std::string(option) + ": the canvas file name is empty");
      options.canvas = std::string(value);
      break;
    case Key::Output:
      if (value.empty()) throw UsageError(std::string(option) + ": the output file name is empty");
      options.output = std::string(value);
      break;
    case Key::Format: {
      std::string_view extension = value;
      if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
      options.format = formatOfExtension(std::string(extension));
      if (!options.format)
        throw UsageError(std::string(option) + ": unknown result format '" + std::string(value) +
                         "' (" + resultExtensions() + ")");
      options.formatExtension = std::string(extension);
      break;
    }
    case Key::Filter:
      options.sampling.filter = readChoice(option, value, kFilters);
      break;
    case Key::Fov: {
      const double fov = readDegrees(option, value);
      if (fov < 1 || fov > 360)
        throw UsageError(std::string(option) + " must be 1 to 360, not " + std::string(value));
      options.sampling.aim.fov = fov;
      break;
    }
    case Key::Yaw:
      options.sampling.aim.yaw = readDegrees(option, value);
      break;
    case Key::Pitch:
      options.sampling.aim.pitch = readDegrees(option, value);
      break;
    case Key::Roll:
      options.sampling.aim.roll = readDegrees(option, value);
      break;
    case Key::Outside: {
      std::string name(value);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "black") {
        options.sampling.outside = {};
      } else if (name == "transparent") {
        options.sampling.outside = {Outside::Kind::Transparent, clBlack};
      } else {
        options.sampling.outside = {Outside::Kind::Colour, readColour(option, value)};
      }
      break;
    }
    case Key::StartNumber:
      options.startNumber = readWhole(option, value, 0, std::int64_t{1} << 53);
      break;
    case Key::Frames:
      options.frames = readWhole(option, value, 1, std::int64_t{1} << 53);
      break;
    case Key::Shard:
      options.shard = readShard(option, value);
      break;
    case Key::Raw:
      try {
        options.raw = parseRawVideo(value);
      } catch (const std::invalid_argument& error) {
        throw UsageError(std::string(option) + ": " + error.what());
      }
      break;
    case Key::Range:
      options.range = readChoice(option, value, kRanges);
      break;
    case Key::Matrix:
      options.matrix = readChoice(option, value, kMatrices);
      break;
    case Key::Map:
      options.map = readMapKind(option, value);
      break;
    case Key::Jobs: {
      const std::int32_t jobs = readInteger(option, value);
      if (jobs < 1 || jobs > kMaxJobs)
        throw UsageError(std::string(option) + ": the number of jobs must be 1 to " +
                         IntToStr(kMaxJobs) + ", not " + std::string(value));
      options.jobs = jobs;
      break;
    }
    case Key::Quiet:
      options.verbosity = Verbosity::Quiet;
      break;
    case Key::Help:
      options.action = Action::Help;
      break;
    case Key::Version:
      if (options.action != Action::Help) options.action = Action::Version;
      break;
  }
}

// A stream of raw frames: one input, standard output, a new canvas.
void checkRaw(const Options& options) {
  if (options.textures.size() != 1)
    throw UsageError("--raw reads one stream of frames ('-' for standard input), but " +
                     IntToStr(static_cast<std::int64_t>(options.textures.size())) + " were given");
  if (options.output && *options.output != "-")
    throw UsageError(
        "--raw writes its frames to standard output: give --output - (or no "
        "--output), not " +
        *options.output);
  if (options.canvas) throw UsageError("--raw makes new canvases; --canvas does not apply");
  if (options.frames)
    throw UsageError("--frames counts numbered textures' frames, not a raw stream's");
  if (options.shard.count > 1)
    throw UsageError("--shard splits files between processes; a raw stream is one run");
  if (options.size <= 0)
    throw UsageError("the size must be positive, not " + IntToStr(options.size));
  const RawFormat& format = *options.raw->format;
  if (options.sampling.outside.kind == Outside::Kind::Transparent && !format.hasAlpha())
    throw UsageError("--outside transparent needs a raw format with alpha (" +
                     rawAlphaFormatNames() + "), not " + std::string(format.name));
  if ((options.range || options.matrix) && !format.isYCbCr())
    throw UsageError(std::string(options.range ? "--range" : "--matrix") +
                     " applies to the Y'CbCr formats (yuv...), not " + std::string(format.name));
  if (options.range && format.impliedRange && *options.range != *format.impliedRange)
    throw UsageError(std::string(format.name) + " is full range (pc) by its name; --range " +
                     (*options.range == RawRange::Tv ? "tv" : "pc") + " contradicts it");
}

void checkConsistency(const Options& options) {
  if (options.action != Action::Run) return;
  if (options.textures.empty()) throw UsageError("no texture given");
  checkSkyOptions(options);
  if (options.map) checkMap(options);
  if (options.raw) {
    checkRaw(options);
    return;
  }
  if (options.output && *options.output == "-")
    throw UsageError("--output - writes raw frames to standard output: give --raw WxH[:FORMAT]");
  if (options.range || options.matrix)
    throw UsageError(std::string(options.range ? "--range" : "--matrix") +
                     " applies to --raw's Y'CbCr streams");
  bool numberedOutput = false;
  try {
    numberedOutput = options.output && NumberedName::of(*options.output);
    for (const std::string& texture : options.textures) NumberedName::of(texture);
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
  if (options.frames && std::none_of(options.textures.begin(), options.textures.end(),
                                     [](const std::string& texture) {
                                       return NumberedName::of(texture).has_value();
                                     }))
    throw UsageError(
        "--frames gives the number of frames of a numbered texture (frames_%05d.exr), "
        "but none was given");
  if (options.output && !numberedOutput &&
      (options.textures.size() > 1 || NumberedName::of(options.textures.front())))
    throw UsageError(
        "--output names the result of a single texture, but " +
        (options.textures.size() > 1
             ? IntToStr(static_cast<std::int64_t>(options.textures.size())) + " textures were given"
             : options.textures.front() + " numbers frames") +
        " (a numbered output such as dome_%05d.png names many)");
  if (options.size <= 0 && !options.canvas)
    throw UsageError("the size must be positive to make a new canvas, not " +
                     IntToStr(options.size) + " (give --canvas to project into a canvas file)");
}

}  // namespace

FileFormat resultFormat(const Options& options) {
  if (options.output) {
    if (const std::optional<FileFormat> named = formatOfFileName(*options.output)) return *named;
  }
  return options.format.value_or(defaultFormat());
}

Options parseOptions(std::span<const std::string_view> args) {
  Options options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.textures.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    const Spelling* spelling = nullptr;
    const FormatOption* formatOption = nullptr;
    std::string_view skyName;  // one of the sky options, read in sky_options.cpp
    std::string_view option;
    std::optional<std::string_view> attached;
    if (arg[1] == '-') {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      spelling = findLong(body.substr(0, equals));
      if (spelling == nullptr) formatOption = findFormatOption(body.substr(0, equals));
      if (spelling == nullptr && formatOption == nullptr && isSkyOption(body.substr(0, equals)))
        skyName = body.substr(0, equals);
      option = arg.substr(0, equals == std::string_view::npos ? arg.size() : equals + 2);
      if (equals != std::string_view::npos) attached = body.substr(equals + 1);
    } else {
      spelling = findShort(arg[1]);
      option = arg.substr(0, 2);
      if (arg.size() > 2) attached = arg.substr(2);
    }
    if (spelling == nullptr && formatOption == nullptr && skyName.empty())
      throw UsageError("unknown option " + std::string(option));

    std::string_view value;
    if (formatOption != nullptr || !skyName.empty() || spelling->takesValue) {
      if (attached) {
        value = *attached;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError(std::string(option) + " needs a value");
      }
    } else if (attached) {
      throw UsageError(std::string(option) + " takes no value, but got '" + std::string(*attached) +
                       "'");
    }
    if (!skyName.empty()) {
      applySkyOption(options.sky, skyName, option, value);
    } else if (formatOption != nullptr) {
      applyFormatOption(options, *formatOption, option, value);
    } else {
      apply(options, *spelling, option, value);
    }
  }
  checkConsistency(options);
  return options;
}

namespace {

// "      --jpeg-quality Q     JPEG quality, 1 to 100 (default 95)", a line for each option, its
// text two spaces at least after the option (as help2man reads it).
std::string formatOptionsUsage() {
  std::string lines;
  for (const FileFormat format : pictureFormats()) {
    for (const FormatOption& option : format->options) {
      std::string line =
          "      --" + std::string(option.name) + " " + std::string(option.valueName);
      line.resize(std::max<std::size_t>(line.size() + 2, 27), ' ');
      lines +=
          line + std::string(option.help) + " (default " + std::string(option.defaultValue) + ")\n";
    }
  }
  return lines;
}

// The raw formats' names from their table, in lines under the options' help column.
std::string rawFormatsUsage() {
  constexpr std::size_t kIndent = 21;
  constexpr std::size_t kWidth = 79;
  std::string lines;
  std::string line(kIndent, ' ');
  const std::span<const RawFormat> formats = rawFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const std::string word = std::string(formats[i].name) + (i + 1 < formats.size() ? "," : "");
    if (line.size() > kIndent && line.size() + 1 + word.size() > kWidth) {
      lines += line + "\n";
      line.assign(kIndent, ' ');
    }
    line += (line.size() > kIndent ? " " : "") + word;
  }
  return lines + line + "\n";
}

}  // namespace

std::string usageText() {
  return "Usage: vorrelind-batch [OPTION]... TEXTURE...\n"
         "  or:  vorrelind-batch --raw WxH[:FORMAT] [OPTION]... - -o -\n"
         "Projects each texture into a circular fisheye, as the window's \"Project\" does,\n"
         "and saves it beside the texture: the texture's path less its last four\n"
         "characters, then \"FE.bmp\" (sky.bmp gives skyFE.bmp), or \"FE.\" and the\n"
         "--format extension. Textures are BMP, JPEG, PNG, TIFF or OpenEXR files (.bmp,\n"
         ".jpg, .jpeg, .png, .tif, .tiff, .exr), icons or metafiles.\n"
         "\n"
         "  -n, --size N       output size N x N (default 2048); decimal, or hexadecimal\n"
         "                     after $, x or 0x\n"
         "  -c, --canvas FILE  project into a copy of this canvas picture, kept in its own\n"
         "                     format where the result's format holds it (default: a new\n"
         "                     N x N black canvas with the texture's samples where the\n"
         "                     result's format holds them; 24-bit for a BMP result)\n"
         "  -o, --output FILE  the result's file name (one texture, or numbered: %05d);\n"
         "                     its extension picks the result's format (any other:\n"
         "                     --format, else BMP)\n"
         "      --format EXT   the format of results named by the default rule: bmp\n"
         "                     (default), png, jpg, jpeg, tif, tiff or exr\n" +
         formatOptionsUsage() +
         "      --filter F     nearest (default: one texel per pixel, exactly as the\n"
         "                     window), bilinear, bicubic (Catmull-Rom) or area (the mean\n"
         "                     of the texture over each pixel's footprint)\n"
         "      --fov DEG      the angle from the zenith to the disc's rim, doubled: 1 to\n"
         "                     360 (default 180; the rim lies on texture row W * fov / 720)\n"
         "      --yaw DEG      turns the texture around the zenith (360 / W: one column)\n"
         "      --pitch DEG    tilts the dome, bringing the disc's top edge to its centre\n"
         "      --roll DEG     tilts the dome, bringing the disc's right edge to its centre\n"
         "      --outside C    outside the disc: black (default), transparent (an alpha\n"
         "                     channel where the format has one) or #RRGGBB\n" +
         skyOptionsUsage() +
         "      --start-number K   the first number of a numbered --output (dome_%05d.png)\n"
         "                     and of numbered textures (frames_%05d.exr); default 1\n"
         "      --frames K     numbered textures are exactly K frames from the start\n"
         "                     number, each missing one an error (default: up to the\n"
         "                     highest number in the folder, a gap an error)\n"
         "      --shard K/M    only the textures whose place in the command, counted from\n"
         "                     0, is K modulo M; results named as in one run\n"
         "      --raw WxH[:FMT]  read raw frames of W x H from the one TEXTURE (- for\n"
         "                     standard input) and write the frames (N x N, or N x N/2\n"
         "                     with --to equirect) in the same format to standard\n"
         "                     output (-o -); FMT (default yuv420p):\n" +
         rawFormatsUsage() +
         "      --range R      a Y'CbCr stream's range: tv (default; black Y' 16 in 8\n"
         "                     bits, 64 in 10) or pc (black 0; the yuvj formats are pc)\n"
         "      --matrix M     the coefficients of a Y'CbCr stream's outside colour:\n"
         "                     bt601 (default), bt709 or bt2020\n"
         "      --map M        write in place of each result the mapping it would be\n"
         "                     made with, for another tool: ffmpeg (NAME_x.pgm and\n"
         "                     NAME_y.pgm, for its remap filter), stmap (NAME.exr, for\n"
         "                     Nuke's STMap) or opencv (NAME_cv.exr, for cv2.remap);\n"
         "                     NAME is the result's name less its extension. One map\n"
         "                     serves all the textures of one size\n"
         "  -j, --jobs K       textures in flight at once (default: what the cores and\n"
         "                     the memory allow)\n"
         "  -q, --quiet        no progress bar\n"
         "  -h, --help         show this text\n"
         "      --version      show the version\n"
         "\n"
         "Deeper samples than a result's format holds are converted: 16 bits to 8 as\n"
         "round(v * 255 / 65535); floats to integers clamped to [0, 1], sRGB-encoded and\n"
         "rounded; integers to floats sRGB-decoded.\n"
         "Other filters and aims wrap the texture's columns and clamp its rows at its\n"
         "edges; deep and float samples are filtered in floating point and kept at\n"
         "their depth, 8-bit results rounded.\n"
         "A progress bar is shown on standard error when it is a terminal; otherwise only\n"
         "errors are written. A result is never written over one of the command's inputs.\n"
         "Exit status: 0 all textures done, 1 some failed, 2 the command line was wrong.\n";
}

}  // namespace vorrelind::batch
