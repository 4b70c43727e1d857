#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vorrelind {

class RowTeam;

// Where each pixel of a result reads its texture, a row at a time: what every exported map is
// made of. Rows may be asked for from several threads at once.
class MapSource {
 public:
  // The texture columns that wrap around, as an equirect's do: `width` columns from `first`
  // (its region's), column first + width being column first again.
  struct Wrap {
    int first = 0;
    int width = 0;  // 0: the columns do not wrap
  };

  virtual ~MapSource() = default;

  // The result's size in pixels and the whole texture's in texels.
  virtual int width() const noexcept = 0;
  virtual int height() const noexcept = 0;
  virtual int textureWidth() const noexcept = 0;
  virtual int textureHeight() const noexcept = 0;
  virtual Wrap wrap() const noexcept = 0;

  // The texel `--filter nearest` reads for each pixel of row Y, as texture column and row; -1 in
  // both where the pixel reads no texel (the outside colour, or black past a short texture).
  virtual void nearestRow(int Y, std::int32_t* columns, std::int32_t* rows) const noexcept = 0;
  // The continuous texture position of each pixel of row Y, texel (u, v) centred at column u,
  // row v; columns that wrap lie in [first, first + width). NaN in both where the pixel shows
  // nothing.
  virtual void positionRow(int Y, double* columns, double* rows) const noexcept = 0;
};

// A map's rows made a band at a time, each band's rows shared out between `threads` threads (the
// calling one included).
class MapBands {
 public:
  MapBands(int height, int bandRows, int threads);
  ~MapBands();
  MapBands(const MapBands&) = delete;
  MapBands& operator=(const MapBands&) = delete;

  int bandRows() const noexcept { return bandRows_; }
  // The threads that make rows, each with its number (0 ... threads() - 1) for its own scratch.
  int threads() const noexcept;
  // Makes the next band, makeRow(Y, Y - first, thread) for each of its rows, and gives its rows
  // [first, end); first == end once all are made. makeRow must not throw.
  std::pair<int, int> next(const std::function<void(int Y, int bandRow, int thread)>& makeRow);

 private:
  int height_;
  int bandRows_;
  int first_ = 0;
  std::unique_ptr<RowTeam> team_;
};

}  // namespace vorrelind
