// vorrelind-io-floor [--format EXT] [--jpeg-quality Q] N TEXTURE...: the file work of
// vorrelind-batch and nothing else. Reads each texture whole and saves a black N x N picture
// under the texture's result name, through the same readers, encoders and safe save: the floor
// that the batch tool's time is measured against. The black picture has the samples the batch
// tool's new canvas would take (a BMP: 24 bits).
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/jpeg/jpeg_io.h"
#include "imaging/picture.h"
#include "imaging/picture_formats.h"
#include "imaging/pixels/bitmap.h"
#include "naming/file_names.h"
#include "runtime/strings.h"

int main(int argc, char** argv) {
  using namespace vorrelind;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string extension = "bmp";
  SaveSettings settings;
  while (args.size() >= 2 && args[0].starts_with("--")) {
    if (args[0] == "--format") {
      extension = args[1];
    } else if (args[0] == "--jpeg-quality") {
      settings.set(kJpegQuality, IntToStr(StrToInt(args[1])));
    } else {
      break;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  const std::optional<FileFormat> format = formatOfExtension(extension);
  if (args.size() < 2 || !format) {
    std::cerr << "usage: vorrelind-io-floor [--format EXT] [--jpeg-quality Q] N TEXTURE...\n";
    return 2;
  }
  try {
    const std::int32_t N = StrToInt(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
      TPicture texture;
      texture.LoadFromFile(args[i]);
      const auto* bitmap = dynamic_cast<const TBitmap*>(texture.Graphic());
      const SampleFormat samples = bitmap != nullptr && bitmap->isSampled()
                                       ? heldSamples(*format, bitmap->sampleFormat())
                                       : heldSamples(*format, kRgb8);
      const TBitmap result(N, N, samples);
      writePictureFile(result, *format, ResultFileName(args[i], extension), settings);
    }
  } catch (const std::exception& error) {
    std::cerr << "vorrelind-io-floor: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
