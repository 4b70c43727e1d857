#include "projection/sampling/footprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "projection/cpu_features.h"
#include "projection/exact/fisheye_math.h"
#include "projection/exact/fisheye_trace.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vorrelind {
namespace {

// Sub-samples per side for the covered share of a pixel on the rim.
constexpr int kCoverageSamples = 16;
// Pixels per round of span(): their points are kept on the stack.
constexpr int kChunk = 256;
// Nearest on an aimed dome takes near()'s texel: a point closer than this (times W) to a .5 tie,
// or than kPoleMargin turns to a pole (where the azimuth's bound grows as 1 / sin(polar)), is
// worked out again with near(). Beyond them the approximation's bounds (aim_span.cpp: 2e-12 W at
// sin(polar) >= 1e-3) are a fifth of the margin, so it rounds as near() does.
constexpr double kTieMargin = 1e-11;
constexpr double kPoleMargin = 2e-4;
// r^2 in doubles this far from 1 decides the exact test r <= 1 without its extended precision.
constexpr double kRimSlack = 1e-9;

// Whether (xn, yn) passes the exact test r <= 1.
bool insideDisc(double xn, double yn) noexcept {
  const double r2 = xn * xn + yn * yn;
  if (r2 < 1 - kRimSlack) return true;
  if (r2 > 1 + kRimSlack) return false;
  return !(fisheyeRadius(xn, yn) > 1);
}

// A point filter's coverage: the exact test's answer.
float covered(double xn, double yn) noexcept {
  return insideDisc(xn, yn) ? 1.0f : 0.0f;
}

bool nearTie(double t, double margin) noexcept {
  return std::fabs(t - std::floor(t) - 0.5) < margin;
}

struct Checks {
  double tie;
  double poleLow;
  double poleHigh;
};

#if defined(__GNUC__)
#define VORRELIND_INLINE_BODY inline __attribute__((always_inline))
#else
#define VORRELIND_INLINE_BODY inline
#endif

// Nearest's rounding of a chunk of points and a quick, branch-free sort of them: kind 0 inside
// the disc, 1 outside, 2 near a tie, a pole or the rim (settled one by one by the caller).
// Compiled for each SIMD level, where floor is an instruction rather than a call.
VORRELIND_INLINE_BODY void roundBody(const double* __restrict col, const double* __restrict row,
                                     const double* __restrict xn, int n, double y2, Checks k,
                                     std::int32_t* __restrict u, std::int32_t* __restrict v,
                                     std::uint8_t* __restrict kind) noexcept {
  for (int i = 0; i < n; ++i) {
    const double c = col[i];
    const double r = row[i];
    const double fc = std::floor(c + 0.5);
    const double fr = std::floor(r + 0.5);
    // Within the margin of a .5 tie: c + 0.5 that close to an integer.
    const double dc = c + 0.5 - fc;
    const double dr = r + 0.5 - fr;
    const bool slow = dc < k.tie || dc > 1 - k.tie || dr < k.tie || dr > 1 - k.tie ||
                      r < k.poleLow || r > k.poleHigh;
    const double r2 = xn[i] * xn[i] + y2;
    const bool rim = r2 >= 1 - 2 * kRimSlack && r2 <= 1 + 2 * kRimSlack;
    u[i] = static_cast<std::int32_t>(fc);
    v[i] = static_cast<std::int32_t>(fr);
    kind[i] = slow || rim ? 2 : (r2 > 1 ? 1 : 0);
  }
}

using RoundFunction = void (*)(const double*, const double*, const double*, int, double, Checks,
                               std::int32_t*, std::int32_t*, std::uint8_t*) noexcept;

void roundPortable(const double* col, const double* row, const double* xn, int n, double y2,
                   Checks k, std::int32_t* u, std::int32_t* v, std::uint8_t* kind) noexcept {
  roundBody(col, row, xn, n, y2, k, u, v, kind);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void roundAvx2(const double* col, const double* row,
                                                   const double* xn, int n, double y2, Checks k,
                                                   std::int32_t* u, std::int32_t* v,
                                                   std::uint8_t* kind) noexcept {
  roundBody(col, row, xn, n, y2, k, u, v, kind);
}

__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void roundAvx512(
    const double* col, const double* row, const double* xn, int n, double y2, Checks k,
    std::int32_t* u, std::int32_t* v, std::uint8_t* kind) noexcept {
  roundBody(col, row, xn, n, y2, k, u, v, kind);
}
#endif

RoundFunction roundTexels(SimdLevel level) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  switch (level) {
    case SimdLevel::Avx512:
      return roundAvx512;
    case SimdLevel::Avx2:
      return roundAvx2;
    case SimdLevel::Baseline:
      break;
  }
#else
  (void)level;
#endif
  return roundPortable;
}

// A chunk's mapped points and slopes, and what tells its ordinary pixels (neither within half a
// pixel's rows of a pole nor within 0.75 pixels of the rim) from the rest, for the area filter.
struct AreaChunk {
  const double* col;
  const double* row;
  const double* colX;
  const double* colY;
  const double* rowX;
  const double* rowY;
  const double* xn;
  double y2;
  double radial;
  double nadir;
  double inner2;
  double outer2;
};

// The footprints of each group of eight pixels [8 g, 8 g + 8) that are all ordinary, as
// SamplingPlan::span makes them, into f, and done[g] = 1; done[g] = 0 for every other group,
// which the caller then makes. Returns the groups looked at (n / 8).
using AreaGroups = int (*)(const AreaChunk& chunk, int n, Footprint* f,
                           std::uint8_t* done) noexcept;

int areaGroupsPortable(const AreaChunk&, int n, Footprint*, std::uint8_t* done) noexcept {
  std::fill(done, done + n / 8, std::uint8_t{0});
  return n / 8;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VORRELIND_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
// GCC 12 warns that the intrinsics' own placeholder operand may be used uninitialized (its bug
// 105593); the placeholder is never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Two widths as single floats in one qword, the first lowest.
VORRELIND_AVX512 inline __m512i widthPair(__m512d a, __m512d b) noexcept {
  return _mm512_or_si512(
      _mm512_cvtepu32_epi64(_mm256_castps_si256(_mm512_cvtpd_ps(a))),
      _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm256_castps_si256(_mm512_cvtpd_ps(b))), 32));
}

// Each group's fields in lanes, then laid out footprint after footprint (40 bytes: col, row, the
// four widths, coverage and 4 bytes of padding, here 0) with three permutations per 64 bytes.
VORRELIND_AVX512 int areaGroupsAvx512(const AreaChunk& k, int n, Footprint* f,
                                      std::uint8_t* done) noexcept {
  static_assert(sizeof(Footprint) == 40 && offsetof(Footprint, row) == 8 &&
                offsetof(Footprint, colWidth) == 16 && offsetof(Footprint, rowWidth) == 24 &&
                offsetof(Footprint, coverage) == 32);
  // Qword j of the 40 a group lays out is field j % 5 of footprint j / 5: fields 0 and 1 from
  // the first pair of sources, 2 and 3 from the second, 4 from the last; an index's bit 3 picks
  // the second of a pair, and a permutation reads only the bits it needs.
  alignas(64) static constexpr std::array<std::int64_t, 40> kIndex = [] {
    std::array<std::int64_t, 40> index{};
    for (int j = 0; j < 40; ++j) index[j] = j / 5 + (j % 5 == 1 || j % 5 == 3 ? 8 : 0);
    return index;
  }();
  // Of each 64 bytes, the lanes of the fields in `fields` (a bit per field).
  const auto lanesOf = [](int fields) {
    std::array<__mmask8, 5> lanes{};
    for (int j = 0; j < 40; ++j)
      if ((fields >> (j % 5) & 1) != 0)
        lanes[j / 8] = static_cast<__mmask8>(lanes[j / 8] | 1 << j % 8);
    return lanes;
  };
  static constexpr std::array<__mmask8, 5> kSecond = lanesOf(0b01100);  // fields 2 and 3
  static constexpr std::array<__mmask8, 5> kLast = lanesOf(0b10000);    // field 4
  const __m512d half = _mm512_set1_pd(k.radial / 2);
  const __m512d nadir = _mm512_set1_pd(k.nadir);
  const __m512d y2 = _mm512_set1_pd(k.y2);
  const int groups = n / 8;
  for (int g = 0; g < groups; ++g) {
    const int i = 8 * g;
    const __m512d col = _mm512_loadu_pd(k.col + i);
    const __m512d row = _mm512_loadu_pd(k.row + i);
    const __m512d xn = _mm512_loadu_pd(k.xn + i);
    const __m512d r2 = _mm512_add_pd(_mm512_mul_pd(xn, xn), y2);
    // As the scalar loop's tests: a pole's lane, then a rim's.
    const __mmask8 pole =
        _mm512_cmp_pd_mask(_mm512_sub_pd(row, half), _mm512_setzero_pd(), _CMP_LT_OQ) |
        _mm512_cmp_pd_mask(_mm512_add_pd(row, half), nadir, _CMP_GT_OQ);
    const __mmask8 outside = _mm512_cmp_pd_mask(r2, _mm512_set1_pd(k.outer2), _CMP_GT_OQ);
    const __mmask8 rim = static_cast<__mmask8>(~outside) &
                         _mm512_cmp_pd_mask(r2, _mm512_set1_pd(k.inner2), _CMP_GE_OQ);
    done[g] = (pole | rim) == 0;
    if (!done[g]) continue;
    const __m512i source[5] = {_mm512_castpd_si512(col), _mm512_castpd_si512(row),
                               widthPair(_mm512_loadu_pd(k.colX + i), _mm512_loadu_pd(k.colY + i)),
                               widthPair(_mm512_loadu_pd(k.rowX + i), _mm512_loadu_pd(k.rowY + i)),
                               _mm512_cvtepu32_epi64(_mm256_castps_si256(_mm256_mask_blend_ps(
                                   outside, _mm256_set1_ps(1), _mm256_setzero_ps())))};
    auto* out = reinterpret_cast<std::uint8_t*>(f + i);
    for (int m = 0; m < 5; ++m) {
      const __m512i at = _mm512_load_si512(kIndex.data() + 8 * m);
      __m512i v = _mm512_permutex2var_epi64(source[0], at, source[1]);
      v = _mm512_mask_blend_epi64(kSecond[m], v,
                                  _mm512_permutex2var_epi64(source[2], at, source[3]));
      v = _mm512_mask_blend_epi64(kLast[m], v, _mm512_permutexvar_epi64(at, source[4]));
      _mm512_storeu_si512(out + 64 * m, v);
    }
  }
  return groups;
}
#pragma GCC diagnostic pop
#undef VORRELIND_AVX512
#endif

AreaGroups areaGroups(SimdLevel level) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  if (level == SimdLevel::Avx512) return areaGroupsAvx512;
#else
  (void)level;
#endif
  return areaGroupsPortable;
}

}  // namespace

SamplingPlan::SamplingPlan(const Aim& aim, Filter filter, std::int32_t N, std::int32_t W)
    : aim_(aim),
      filter_(filter),
      N_(N),
      W_(W),
      mapping_(aim, W),
      xn_(static_cast<std::size_t>(std::max(N, 0))) {
  for (std::int32_t X = 0; X < N; ++X) xn_[static_cast<std::size_t>(X)] = normalizedPosition(X, N);
}

void SamplingPlan::row(std::int32_t Y, int count, Footprint* out) const noexcept {
  span(Y, 0, count, out);
}

// The pixel's square carried onto the texture is, to first order, the parallelogram
// J [-1/2, 1/2]^2 (J the mapping's Jacobian in texels per pixel, from AimMapping::span's slopes).
// The mean of the texture's bilinear reconstruction over it (see TextureSamples::area) is replaced
// by a separable one: along columns the parallelogram's own projection on the column axis (a
// trapezoid, boxes |J00| and |J01| convolved), along rows its projection on the row axis (boxes
// |J10| and |J11|). The two agree exactly for a texture that varies along one axis only
// (stripes, ramps; up to the reconstruction's box, folded in by its variance) and both
// reproduce the mean and the second moments of the footprint along each axis; what is dropped is
// the parallelogram's shear, the correlation of the two axes, so for a texture with bounded
// derivatives the error is at most |d2f/dcol drow| |J00 J10 + J01 J11| / 12 per pixel (zero on the
// axes of the disc, where J is diagonal for the default aim). For the default aim J is exact up to
// the mapping's curvature: the square covers rows rho +- 1/2 at (W/2N) rows per pixel, and the
// plane's weight r dr dtheta differs from the texture's uniform weight by at most |d f / d rho| /
// (12 rho) (rho in pixels from the centre): under 1% of the local change per pixel beyond 8 pixels
// out. Within half a pixel of a pole (the disc's centre for the default aim) the footprint takes
// every column and the rows from the pole out.
void SamplingPlan::span(std::int32_t Y, int x, int count, Footprint* out) const noexcept {
  const double yn = normalizedPosition(Y, N_);
  const double W = W_;
  for (int from = 0; from < count; from += kChunk) {
    const int n = std::min(kChunk, count - from);
    const double* xn = xn_.data() + x + from;
    Footprint* f = out + from;
    if (filter_ == Filter::Nearest && mapping_.isDefault()) {
      // The exact mapping's own texels, rounding included.
      std::int32_t u[kChunk];
      std::int32_t v[kChunk];
      traceRow(xn, n, yn, W_, u, v);
      for (int i = 0; i < n; ++i)
        f[i] = {static_cast<double>(u[i]),         static_cast<double>(v[i]), 0, 0, 0, 0,
                v[i] == kOutsideDisc ? 0.0f : 1.0f};
      continue;
    }
    double col[kChunk];
    double row[kChunk];
    if (filter_ != Filter::Area) {
      mapping_.span(xn, n, yn, col, row);
      const double tie = W * kTieMargin;
      for (int i = 0; i < n; ++i) {
        if (filter_ == Filter::Nearest &&
            (nearTie(col[i], tie) || nearTie(row[i], tie) || row[i] < W * kPoleMargin ||
             row[i] > W * (0.5 - kPoleMargin))) {
          const TexturePoint p = mapping_.near(xn[i], yn);
          col[i] = p.col;
          row[i] = p.row;
        }
        f[i] = {col[i], row[i], 0, 0, 0, 0, covered(xn[i], yn)};
      }
      continue;
    }
    double colX[kChunk];
    double colY[kChunk];
    double rowX[kChunk];
    double rowY[kChunk];
    const double unit = 2.0 / N_;  // one pixel in normalised units
    const SpanSlopes slopes{unit, colX, colY, rowX, rowY};
    mapping_.span(xn, n, yn, col, row, &slopes);
    // Rows per pixel along the fisheye's radius; no direction moves the polar angle faster.
    const double radial = mapping_.rowsPerRadius() * unit;
    const double nadir = W / 2;
    // The covered share: exact (0 or 1) away from the rim, counted on a sub-grid within 0.75
    // pixels of it (r^2 compared, no root: a pixel that far from the rim lies wholly on one side,
    // so the sub-grid would count it the same).
    const double outer = 1 + 0.75 * unit;
    const double inner = std::max(1 - 0.75 * unit, 0.0);
    const double outer2 = outer * outer;
    const double inner2 = inner * inner;
    // Groups of eight ordinary pixels at once where the processor can; the rest one by one.
    std::uint8_t done[kChunk / 8];
    const int groups = areaGroups(simdLevel())(
        {col, row, colX, colY, rowX, rowY, xn, yn * yn, radial, nadir, inner2, outer2}, n, f, done);
    for (int i = 0; i < n; ++i) {
      if (i / 8 < groups && done[i / 8]) {
        i += 7;
        continue;
      }
      const double c = col[i];
      const double r = row[i];
      Footprint& p = f[i];
      if (r - radial / 2 < 0) {
        const double last = r + radial / 2;
        p = {c, last / 2, static_cast<float>(W), 0, static_cast<float>(last), 0, 1};
      } else if (r + radial / 2 > nadir) {
        const double first = r - radial / 2;
        p = {c, (first + nadir) / 2, static_cast<float>(W), 0, static_cast<float>(nadir - first), 0,
             1};
      } else {
        p = {c,
             r,
             static_cast<float>(colX[i]),
             static_cast<float>(colY[i]),
             static_cast<float>(rowX[i]),
             static_cast<float>(rowY[i]),
             1};
      }
      const double r2 = xn[i] * xn[i] + yn * yn;
      if (r2 > outer2) {
        p.coverage = 0;
      } else if (r2 >= inner2) {
        p.coverage = rimCoverage(xn[i], yn);
      }
    }
  }
}

void SamplingPlan::points(std::int32_t Y, int x, int count, double* col, double* row,
                          float* coverage) const noexcept {
  const double yn = normalizedPosition(Y, N_);
  for (int from = 0; from < count; from += kChunk) {
    const int n = std::min(kChunk, count - from);
    const double* xn = xn_.data() + x + from;
    mapping_.span(xn, n, yn, col + from, row + from);
    // The plain test: as r^2 only grows with |xn| its pixels are one run, found by bisection.
    // The pixels within the slack of the rim then take the exact one; on each side of the
    // centre they are a run beside the plain test's edge, so the edge's two pixels tell.
    float* c = coverage + from;
    const auto r2 = [yn](double v) { return v * v + yn * yn; };
    const double* centre = std::lower_bound(xn, xn + n, 0.0);
    const auto in = static_cast<int>(
        std::partition_point(xn, centre, [&](double v) { return !(r2(v) < 1); }) - xn);
    const auto out = static_cast<int>(
        std::partition_point(centre, xn + n, [&](double v) { return r2(v) < 1; }) - xn);
    std::fill(c, c + in, 0.0f);
    std::fill(c + in, c + out, 1.0f);
    std::fill(c + out, c + n, 0.0f);
    bool nearRim = false;
    for (const int i : {in - 1, in, out - 1, out}) {
      if (i < 0 || i >= n) continue;
      const double edge = r2(xn[i]);
      nearRim = nearRim || (edge >= 1 - kRimSlack && edge <= 1 + kRimSlack);
    }
    if (nearRim)
      for (int i = 0; i < n; ++i) c[i] = covered(xn[i], yn);
  }
}

// The footprints' points rounded as TextureSamples rounds them, without the footprints: the
// aimed nearest's checks run over whole chunks, branch-free, and only the few pixels near a tie,
// a pole or the rim take the slow way.
void SamplingPlan::texels(std::int32_t Y, int x, int count, std::int32_t* u,
                          std::int32_t* v) const noexcept {
  const double yn = normalizedPosition(Y, N_);
  const double W = W_;
  const double y2 = yn * yn;
  if (mapping_.isDefault()) {
    for (int from = 0; from < count; from += kChunk)
      traceRow(xn_.data() + x + from, std::min(kChunk, count - from), yn, W_, u + from, v + from);
    return;
  }
  // Only the columns of the disc are mapped: beyond |xn| = sqrt(1 + 2 slack - yn^2) a pixel's r^2
  // exceeds 1 + slack, outside by the exact test too.
  const double reach = 1 + 2 * kRimSlack - y2;
  const double half = reach > 0 ? std::sqrt(reach) : -1;
  const double* row0 = xn_.data() + x;
  const int first = static_cast<int>(std::lower_bound(row0, row0 + count, -half) - row0);
  const int last =
      std::max(first, static_cast<int>(std::upper_bound(row0, row0 + count, half) - row0));
  std::fill(u, u + first, 0);
  std::fill(v, v + first, kOutsideDisc);
  std::fill(u + last, u + count, 0);
  std::fill(v + last, v + count, kOutsideDisc);
  for (int from = first; from < last; from += kChunk) {
    const int n = std::min(kChunk, last - from);
    const double* xn = xn_.data() + x + from;
    std::int32_t* uo = u + from;
    std::int32_t* vo = v + from;
    double col[kChunk];
    double row[kChunk];
    mapping_.span(xn, n, yn, col, row);
    const double tie = W * kTieMargin;
    // Twice the margins, so that the roundings of the quick test never let one of them by.
    const double wideTie = 2 * tie;
    const double poleLow = W * kPoleMargin;
    const double poleHigh = W * (0.5 - kPoleMargin);
    // 0: inside; 1: outside; 2: a tie, pole or rim to settle one by one.
    std::uint8_t kind[kChunk];
    roundTexels(simdLevel())(col, row, xn, n, y2, Checks{wideTie, poleLow, poleHigh}, uo, vo, kind);
    // Outside first, without a branch; then the few to settle one by one, if any.
    bool anySlow = false;
    for (int i = 0; i < n; ++i) {
      vo[i] = kind[i] == 1 ? kOutsideDisc : vo[i];
      anySlow |= kind[i] == 2;
    }
    for (int i = 0; anySlow && i < n; ++i) {
      if (kind[i] == 2) {
        double c = col[i];
        double r = row[i];
        if (nearTie(c, tie) || nearTie(r, tie) || r < poleLow || r > poleHigh) {
          const TexturePoint p = mapping_.near(xn[i], yn);
          c = p.col;
          r = p.row;
        }
        uo[i] = static_cast<std::int32_t>(std::floor(c + 0.5));
        vo[i] =
            insideDisc(xn[i], yn) ? static_cast<std::int32_t>(std::floor(r + 0.5)) : kOutsideDisc;
      }
    }
  }
}

float SamplingPlan::rimCoverage(double xn, double yn) const noexcept {
  const double unit = 2.0 / N_;
  int inside = 0;
  for (int j = 0; j < kCoverageSamples; ++j) {
    const double sy = yn + ((j + 0.5) / kCoverageSamples - 0.5) * unit;
    for (int i = 0; i < kCoverageSamples; ++i) {
      const double sx = xn + ((i + 0.5) / kCoverageSamples - 0.5) * unit;
      if (insideDisc(sx, sy)) ++inside;
    }
  }
  return static_cast<float>(inside) / (kCoverageSamples * kCoverageSamples);
}

}  // namespace vorrelind
