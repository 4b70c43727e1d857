#pragma once

#include <cstddef>

// The vector loops' bodies are inlined whole, or the compiler leaves them scalar.
#if defined(__GNUC__)
#define VORRELIND_INLINE_BODY inline __attribute__((always_inline))
#else
#define VORRELIND_INLINE_BODY inline
#endif

namespace vorrelind {

// c[0] + c[1] z + ... + c[K - 1] z^(K - 1), by Horner's rule.
template <std::size_t K>
VORRELIND_INLINE_BODY double horner(const double (&c)[K], double z) noexcept {
  double p = c[K - 1];
  for (std::size_t k = K - 1; k-- > 0;) p = p * z + c[k];
  return p;
}

// sin(u) / u ~ S(u^2) and cos(u) ~ C(u^2) for 0 <= u <= 3.5: interpolating at Chebyshev nodes in
// u^2, degrees 11 and 12. Within 1.3e-16 and 1.6e-16 of sin(u) / u and cos(u), measured at 40,001
// points against a 50-digit reference (aim_span.cpp states the bounds its spans build on).
// AimMapping's spans and the general mapping's quick spans for nearest evaluate them.
inline constexpr double kSinc[] = {1.0,
                                   -0.16666666666666666,
                                   0.008333333333333326,
                                   -0.00019841269841268738,
                                   2.7557319223899017e-06,
                                   -2.505210838140211e-08,
                                   1.6059043717692734e-10,
                                   -7.647161417617435e-13,
                                   2.8114272311755267e-15,
                                   -8.218057445757444e-18,
                                   1.9432019707354008e-20,
                                   -3.421199529005757e-23};
inline constexpr double kCos[] = {1.0,
                                  -0.5,
                                  0.041666666666666664,
                                  -0.0013888888888888868,
                                  2.4801587301585333e-05,
                                  -2.75573192238765e-07,
                                  2.0876756983966165e-09,
                                  -1.1470745504449236e-11,
                                  4.7794758054789254e-14,
                                  -1.5619035241457829e-16,
                                  4.109011536912114e-19,
                                  -8.832470572903638e-22,
                                  1.4254721300486695e-24};

}  // namespace vorrelind
