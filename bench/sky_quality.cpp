// PSNR (peak 255) of one dome master against another over the pixels wholly inside the disc, as
// the sky benchmark reports it. With a cube face size, also the PSNR over the pixels whose
// direction lies within 1.5 face texels of a cube face edge, and over the rest: a seam shows as a
// lower figure along the edges.
// Usage: vorrelind-sky-quality A B [FACE]   (A and B: N x N pictures of the default aim)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numbers>
#include <string>

#include "imaging/picture.h"
#include "imaging/pixels/bitmap.h"

using namespace vorrelind;

namespace {

struct Error {
  double squares = 0;
  long long samples = 0;
  void add(TColor a, TColor b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const double d =
          static_cast<double>((a >> shift) & 0xFF) - static_cast<double>((b >> shift) & 0xFF);
      squares += d * d;
      ++samples;
    }
  }
  double psnr() const {
    if (samples == 0) return 0;
    const double mse = squares / static_cast<double>(samples);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
  }
};

// Texels between the direction shown at normalised (xn, yn) of an equidistant 180-degree dome
// and the nearest cube face edge, for faces `face` texels wide.
double texelsFromEdge(double xn, double yn, int face) {
  const double r = std::hypot(xn, yn);
  const double zeta = r * std::numbers::pi / 2;
  const double s = r > 0 ? std::sin(zeta) / r : 0;
  double d[3] = {std::fabs(s * xn), std::fabs(s * yn), std::fabs(std::cos(zeta))};
  std::sort(d, d + 3);
  // On the face of the largest component, the second lies at d[1] / d[2] of the half face.
  return (1 - d[1] / d[2]) * face / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s A B [FACE]\n", argv[0]);
    return 2;
  }
  try {
    TPicture a, b;
    a.LoadFromFile(argv[1]);
    b.LoadFromFile(argv[2]);
    const int N = a.Width();
    if (b.Width() != N || a.Height() < N || b.Height() < N) {
      std::fprintf(stderr, "the pictures differ in size\n");
      return 2;
    }
    const int face = argc > 3 ? std::atoi(argv[3]) : 0;
    TBitmap& pa = a.BitmapForPixels(N, N);
    TBitmap& pb = b.BitmapForPixels(N, N);
    Error disc, edges, rest;
    const double c = N / 2.0;
    for (int Y = 0; Y < N; ++Y)
      for (int X = 0; X < N; ++X) {
        // Wholly inside: the pixel's farthest corner within the rim.
        const double xn = (X - c) / c, yn = (Y - c) / c;
        const double far = std::hypot(std::fabs(xn) + 1 / c, std::fabs(yn) + 1 / c);
        if (far > 1) continue;
        const TColor ca = pa.Canvas().Pixels(X, Y), cb = pb.Canvas().Pixels(X, Y);
        disc.add(ca, cb);
        if (face > 0) (texelsFromEdge(xn, yn, face) < 1.5 ? edges : rest).add(ca, cb);
      }
    std::printf("disc %.2f dB", disc.psnr());
    if (face > 0) std::printf("  face edges %.2f dB  elsewhere %.2f dB", edges.psnr(), rest.psnr());
    std::printf("\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
