#pragma once

#include <cstdint>

namespace vorrelind {

// The per-pixel arithmetic of the fisheye, exactly as the resampling defines it: each step
// evaluated in extended precision (long double, 64-bit mantissa on x86) and held as a double
// between steps. Every path (the literal loop, the fast path's recomputation near ties, the
// gather table) goes through these functions, so they agree to the last bit.

// Normalised position of pixel `pos` along one axis of the N x N square:
// (pos - c + 0.00001) / c with c = N / 2. In [-1, 1) for 0 <= pos < N. REQUIRES N > 0.
double normalizedPosition(std::int32_t pos, std::int32_t N) noexcept;

// theta = atan2(yn, xn), in [-pi, pi]: the angle from +X towards +Y (clockwise on screen).
double fisheyeAngle(double xn, double yn) noexcept;
// r = sqrt(xn^2 + yn^2); the pixel is inside the disc when r <= 1.
double fisheyeRadius(double xn, double yn) noexcept;

// v = Round(W * r / 4): the texture row, 0 at the centre, Round(W/4) on the rim.
std::int64_t texelRow(std::int32_t W, double r) noexcept;
// Round(W * (pi - theta) / (2 pi)), before the remainder: in [0, W] for W >= 0.
std::int64_t texelTurn(std::int32_t W, double theta) noexcept;
// The 64-bit remainder turn mod W (sign of turn, as a truncating division gives).
// Throws EDivByZero when W == 0.
std::int64_t wrapColumn(std::int64_t turn, std::int32_t W);

// The texel a pixel at (xn, yn) reads, or none when it lies outside the disc. u and v are passed
// on as 32-bit integers; they can fall outside the texture (a short texture, or W < 0), where the
// read gives black. Throws EDivByZero for a pixel inside the disc when W == 0.
struct TexelChoice {
  bool inside = false;
  std::int32_t u = 0;
  std::int32_t v = 0;
};
TexelChoice exactTexel(double xn, double yn, std::int32_t W);

// Round(X * 100 / N), the product formed first, in floating point. REQUIRES N > 0.
std::int64_t progressPercent(std::int32_t X, std::int32_t N) noexcept;

// The first row Y of column X whose pixel lies inside the disc, or -1 when the column has none.
// Uses that r, as computed, grows with |yn| and that |yn| is smallest at row N / 2. REQUIRES N > 0.
std::int32_t firstInsideRow(std::int32_t X, std::int32_t N) noexcept;

// Whether any pixel of the N x N square lies inside the disc. REQUIRES N > 0.
bool discHasPixel(std::int32_t N) noexcept;

// A texture row that square row Y reads no row above: every pixel of the row has r >= |yn| (the
// computed sum of squares is no less than yn^2), so its row Round(W r / 4) is more than
// floor(W |yn| / 4) - 1. 0 for W <= 0. REQUIRES N > 0.
std::int32_t firstTexelRow(std::int32_t Y, std::int32_t N, std::int32_t W) noexcept;

}  // namespace vorrelind
