#include "batch/options.h"

#include <optional>

#include "runtime/errors.h"
#include "runtime/strings.h"

namespace vorrelind::batch {
namespace {

enum class Key { Size, Canvas, Output, Jobs, Quiet, Help, Version };

struct Spelling {
  char shortName;  // 0: none
  std::string_view longName;
  Key key;
  bool takesValue;
};

constexpr Spelling kSpellings[] = {
    {'n', "size", Key::Size, true},      {'c', "canvas", Key::Canvas, true},
    {'o', "output", Key::Output, true},  {'j', "jobs", Key::Jobs, true},
    {'q', "quiet", Key::Quiet, false},   {'h', "help", Key::Help, false},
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

void checkConsistency(const Options& options) {
  if (options.action != Action::Run) return;
  if (options.textures.empty()) throw UsageError("no texture given");
  if (options.output && options.textures.size() > 1)
    throw UsageError("--output names the result of a single texture, but " +
                     IntToStr(static_cast<std::int64_t>(options.textures.size())) +
                     " textures were given");
  if (options.size <= 0 && !options.canvas)
    throw UsageError("the size must be positive to make a new canvas, not " +
                     IntToStr(options.size) + " (give --canvas to project into a canvas file)");
}

}  // namespace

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
    std::string_view option;
    std::optional<std::string_view> attached;
    if (arg[1] == '-') {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      spelling = findLong(body.substr(0, equals));
      option = arg.substr(0, equals == std::string_view::npos ? arg.size() : equals + 2);
      if (equals != std::string_view::npos) attached = body.substr(equals + 1);
    } else {
      spelling = findShort(arg[1]);
      option = arg.substr(0, 2);
      if (arg.size() > 2) attached = arg.substr(2);
    }
    if (spelling == nullptr) throw UsageError("unknown option " + std::string(option));

    std::string_view value;
    if (spelling->takesValue) {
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
    apply(options, *spelling, option, value);
  }
  checkConsistency(options);
  return options;
}

std::string usageText() {
  return "Usage: vorrelind-batch [OPTION]... TEXTURE...\n"
         "Projects each texture bitmap into a circular fisheye, as the window's \"Project\"\n"
         "does, and saves it beside the texture: the texture's path less its last four\n"
         "characters, then \"FE.bmp\" (sky.bmp gives skyFE.bmp).\n"
         "\n"
         "  -n, --size N       output size N x N (default 2048); decimal, or hexadecimal\n"
         "                     after $, x or 0x\n"
         "  -c, --canvas FILE  project into a copy of this canvas bitmap, kept in its own\n"
         "                     format (default: a new N x N 24-bit black canvas)\n"
         "  -o, --output FILE  the result's file name (one texture only)\n"
         "  -j, --jobs K       textures in flight at once (default: what the cores and\n"
         "                     the memory allow)\n"
         "  -q, --quiet        no progress bar\n"
         "  -h, --help         show this text\n"
         "      --version      show the version\n"
         "\n"
         "A progress bar is shown on standard error when it is a terminal; otherwise only\n"
         "errors are written. A result is never written over one of the command's inputs.\n"
         "Exit status: 0 all textures done, 1 some failed, 2 the command line was wrong.\n";
}

}  // namespace vorrelind::batch
