// Dome masters through the real ffmpeg: ProRes 422 HQ in and out, ProRes 4444 with alpha, HEVC
// Main 10 out and an OpenEXR frame sequence read as planar float. Each frame the tool writes
// is that frame, as ffmpeg decodes the input on its own, projected as a file plane by plane
// (10-bit planes against the 16-bit file path), compared before the lossy encoder; the encoded
// master must then decode as what was asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/batch/file_text.h"
#include "tests/batch/raw_frames.h"

using namespace vorrelind;

namespace {

using testing_util::ExpectedPlane;
using testing_util::RawVideo;
using testing_util::rawVideo;
using testing_util::readText;

constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kN = 64;
constexpr int kFrames = 3;

struct Delivery {
  std::string name;
  std::vector<std::string> codecs;   // "-encoders:prores_ks", "-decoders:exr": ffmpeg must have
  std::string format;                // the raw frames' between the stages
  std::string graph;                 // filters after the test source
  std::string input;                 // ffmpeg's output arguments that make the input file(s)
  std::string source;                // ffmpeg's arguments that read the input
  std::vector<std::string> options;  // the tool's, besides --raw, -n and --outside
  std::string outside;
  std::string encode;  // ffmpeg's output arguments for the master
  std::string master;  // the master's name (a pattern for a sequence)
  std::string probe;   // what ffprobe reports of the master's stream, in its order
};

class Deliveries : public testing_util::RawFolder, public ::testing::WithParamInterface<Delivery> {
 protected:
  bool ffmpegHas(const std::string& codec) const {
    const std::size_t colon = codec.find(':');
    return shell(std::string(VORRELIND_FFMPEG) + " -hide_banner " + codec.substr(0, colon) +
                 " 2>/dev/null | grep -qw " + codec.substr(colon + 1)) == 0;
  }
};

TEST_P(Deliveries, EachFrameIsThatDecodedFrameProjectedAsAFile) {
  const Delivery& c = GetParam();
  for (const std::string& codec : c.codecs)
    if (!ffmpegHas(codec)) GTEST_SKIP() << "ffmpeg has no " << codec;
  const std::string ffmpeg = std::string(VORRELIND_FFMPEG) + " -v error -y";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string square = std::to_string(kN) + "x" + std::to_string(kN);
  ASSERT_EQ(shell(ffmpeg + " -f lavfi -i \"testsrc2=size=" + size + ":rate=10" + c.graph + "\"" +
                  c.input),
            0);
  // The input's frames as ffmpeg decodes them, on their own.
  ASSERT_EQ(shell(ffmpeg + " " + c.source + " -f rawvideo -pix_fmt " + c.format + " decoded.raw"),
            0);

  std::string tool = VORRELIND_BATCH_EXE;
  for (const std::string& option : c.options) tool += " " + option;
  tool += " --outside " + c.outside + " --raw " + size + ":" + c.format + " -n " +
          std::to_string(kN) + " -o - -";
  {
    std::ofstream script(folder_ / "pipeline.sh");
    script << ffmpeg << " " << c.source << " -f rawvideo -pix_fmt " << c.format << " - | " << tool
           << " | tee out.raw | " << ffmpeg << " -f rawvideo -pix_fmt " << c.format << " -s "
           << square << " -r 10 -i - " << c.encode << " " << c.master << '\n';
  }
  ASSERT_EQ(shell("bash -o pipefail pipeline.sh"), 0);

  const RawVideo video = rawVideo(c.format, kWidth, kHeight);
  const RawVideo out = video.resized(kN, kN);
  const std::string decoded = readText(folder_ / "decoded.raw");
  const std::string result = readText(folder_ / "out.raw");
  ASSERT_EQ(decoded.size(), video.frameBytes() * kFrames);
  ASSERT_EQ(result.size(), out.frameBytes() * kFrames);
  for (int f = 0; f < kFrames; ++f) {
    std::size_t in = video.frameBytes() * static_cast<std::size_t>(f);
    std::size_t at = out.frameBytes() * static_cast<std::size_t>(f);
    for (int p = 0; p < video.format->planes; ++p) {
      const std::unique_ptr<TBitmap> plane = testing_util::planeBitmap(video, p, decoded, in);
      const ExpectedPlane expected = projectedAsFile(video, p, *plane, kN, c.options, c.outside);
      EXPECT_EQ(testing_util::planeDifference(*video.format, result.substr(at, out.planeBytes(p)),
                                              expected),
                "")
          << "frame " << f << ", plane " << p;
      in += video.planeBytes(p);
      at += out.planeBytes(p);
    }
  }

  // The master decodes: its stream as asked for, every frame of it.
  std::string ffprobe = VORRELIND_FFMPEG;
  ffprobe.replace(ffprobe.rfind("ffmpeg"), 6, "ffprobe");
  ASSERT_EQ(shell(ffprobe +
                  " -v error -count_frames -show_entries "
                  "stream=codec_name,profile,width,height,pix_fmt,nb_read_frames -of csv=p=0 " +
                  c.master + " > probe.txt"),
            0);
  EXPECT_EQ(readText(folder_ / "probe.txt"), c.probe);
}

INSTANTIATE_TEST_SUITE_P(
    , Deliveries,
    ::testing::Values(
        Delivery{"prores_422_hq",
                 {"-encoders:prores_ks", "-decoders:prores"},
                 "yuv422p10le",
                 "",
                 " -frames:v 3 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le in.mov",
                 "-i in.mov",
                 {},
                 "black",
                 "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le",
                 "dome.mov",
                 "prores,HQ,64,64,yuv422p10le,3\n"},
        Delivery{"prores_4444_alpha",
                 {"-encoders:prores_ks", "-decoders:prores"},
                 "yuva444p10le",
                 ",format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='8*X'",
                 " -frames:v 3 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le in.mov",
                 "-i in.mov",
                 {"--filter", "area"},
                 "transparent",
                 "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le",
                 "dome.mov",
                 "prores,4444,64,64,yuva444p12le,3\n"},
        Delivery{"hevc_main10",
                 {"-encoders:libx265", "-decoders:hevc"},
                 "yuv420p10le",
                 "",
                 " -frames:v 3 -pix_fmt yuv420p10le -f rawvideo in.raw",
                 "-f rawvideo -pix_fmt yuv420p10le -s 128x64 -i in.raw",
                 {},
                 "black",
                 "-c:v libx265 -profile:v main10 -pix_fmt yuv420p10le -x265-params log-level=error",
                 "dome.mp4",
                 "hevc,Main 10,64,64,yuv420p10le,3\n"},
        Delivery{"exr_sequence",
                 {"-encoders:exr", "-decoders:exr"},
                 "gbrpf32le",
                 "",
                 " -frames:v 3 -pix_fmt gbrpf32le -c:v exr frame_%03d.exr",
                 "-framerate 10 -i frame_%03d.exr",
                 {"--filter", "bilinear"},
                 "black",
                 "-c:v exr",
                 "dome_%03d.exr",
                 "exr,unknown,64,64,gbrpf32le,3\n"}),
    [](const ::testing::TestParamInfo<Delivery>& row) { return row.param.name; });

}  // namespace
