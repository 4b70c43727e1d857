// Writes small JPEG files of every kind the reader takes into the folder given, as the JPEG
// fuzzer's seeds: grey, 4:2:0 and 4:4:4 colour, RGB, CMYK with and without Adobe's marker, YCCK,
// baseline and progressive, with restart intervals and an ICC profile.
//   jpeg_seed_writer FOLDER

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns each entry of a table into one 37 by 21 JPEG with libjpeg. A Seed holds the colour spaces
// and options, and write() applies them in the order the library needs: defaults, overrides,
// start, profile, rows, finish. A file that cannot be opened or an error from the library ends the
// program with status 1, so the seeds after it are not written.
struct Seed {
  const char* name;
  J_COLOR_SPACE input;
  int components;
  J_COLOR_SPACE stored;  // JCS_UNKNOWN: libjpeg's choice
  bool progressive;
  bool fullChroma;
  bool adobeMarker;
  int restartRows;
  bool profile;
};

const Seed kSeeds[] = {
    {"grey", JCS_GRAYSCALE, 1, JCS_UNKNOWN, false, false, true, 0, false},
    {"grey-progressive", JCS_GRAYSCALE, 1, JCS_UNKNOWN, true, false, true, 0, true},
    {"colour-420", JCS_RGB, 3, JCS_UNKNOWN, false, false, true, 0, true},
    {"colour-444-progressive", JCS_RGB, 3, JCS_UNKNOWN, true, true, true, 0, false},
    {"colour-restarts", JCS_RGB, 3, JCS_UNKNOWN, false, false, true, 1, false},
    {"rgb", JCS_RGB, 3, JCS_RGB, false, false, true, 0, false},
    {"cmyk-adobe", JCS_CMYK, 4, JCS_UNKNOWN, false, false, true, 0, true},
    {"cmyk-plain", JCS_CMYK, 4, JCS_UNKNOWN, true, false, false, 0, false},
    {"ycck", JCS_CMYK, 4, JCS_YCCK, false, false, true, 0, false},
};

// Replaces libjpeg's error_exit, which must not return, as the library would carry on from a
// broken state.
[[noreturn]] void failed(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  std::fprintf(stderr, "jpeg_seed_writer: %s\n", message);
  std::exit(1);
}

void write(const Seed& seed, const std::string& folder) {
  // Neither side is a multiple of 8, so edge blocks need padding: at 4:2:0, 37 pixels take three
  // 16-pixel units.
  const int width = 37;
  const int height = 21;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  // Set before jpeg_create_compress, which can already report an error through it.
  errors.error_exit = failed;
  jpeg_create_compress(&info);
  const std::string path = folder + "/" + seed.name + ".jpg";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = seed.components;
  info.in_color_space = seed.input;
  // Reads in_color_space, so that must be set by now, and resets the parameters changed below.
  jpeg_set_defaults(&info);
  if (seed.stored != JCS_UNKNOWN) jpeg_set_colorspace(&info, seed.stored);
  // Comes after jpeg_set_colorspace, which sets this flag itself.
  info.write_Adobe_marker = seed.adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&info, 80, TRUE);
  if (seed.fullChroma) {
    for (int c = 0; c < info.num_components; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  // The scan script depends on the component count and stored colour space, so both must be final
  // here.
  if (seed.progressive) jpeg_simple_progression(&info);
  info.restart_in_rows = seed.restartRows;
  jpeg_start_compress(&info, TRUE);
  // The profile must go between jpeg_start_compress and the first row. Its 300 bytes are a
  // counting pattern that wraps to 0 at index 256.
  if (seed.profile) {
    std::vector<JOCTET> profile(300);
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<JOCTET>(i);
    jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned int>(profile.size()));
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * seed.components);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (info.next_scanline < info.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i] = static_cast<JSAMPLE>((i * 13 + info.next_scanline * 29) % 256);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Flushes the remaining output to file, which libjpeg leaves open for the caller to close.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jpeg_seed_writer FOLDER\n");
    return 2;
  }
  for (const Seed& seed : kSeeds) write(seed, argv[1]);
  return 0;
}
