#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "projection/sampling/footprint.h"

namespace vorrelind {
class FisheyeTable;
class SamplingTable;
}  // namespace vorrelind

namespace vorrelind::batch {

// The most memory the (u, v) tables of one command may hold at once: 512 MiB, or a quarter of
// the memory available when that is less.
std::uint64_t tableBudget();

// Shares one (u, v) table per (N, W) between the textures of a sequence, so that only the
// first frames pay for the angles and radii. The first texture of a pair is projected directly
// (a single texture never builds a table); the second builds the table that the rest gather
// through. Tables are kept while they fit the budget, the least recently used given up first.
class TableCache {
 public:
  explicit TableCache(std::uint64_t budget) : budget_(budget) {}

  // The table for N and W, or null when this texture should be projected directly: the pair's
  // first texture, a table being built by another job, one that would not fit the budget, or one
  // the memory could not be had for. Every texture of a command goes onto canvases of one size,
  // width x height. A table is built on `threads` threads, the job's share of the cores.
  std::shared_ptr<const FisheyeTable> find(std::int32_t N, std::int32_t W, int width, int height,
                                           int threads);
  // The same for the footprints of a filter and aim (SamplingTable), one per (N, W, aim,
  // filter), under the same budget.
  std::shared_ptr<const SamplingTable> findSampling(std::int32_t N, std::int32_t W, const Aim& aim,
                                                    Filter filter, int width, int height,
                                                    int threads);

 private:
  // What a table is for: the exact mapping's texels (sampled false), or a filter's footprints.
  struct Key {
    std::int32_t N = 0;
    std::int32_t W = 0;
    bool sampled = false;
    Aim aim;
    Filter filter = Filter::Nearest;
    bool operator==(const Key&) const noexcept = default;
  };
  struct Entry {
    Key key;
    bool building = false;
    bool unbuildable = false;  // its memory could not be had: not tried again
    std::uint64_t bytes = 0;
    std::uint64_t lastUse = 0;
    std::shared_ptr<const void> table;
  };

  // The table for the key, made by build(), or null (see find).
  template <class Table, class Build>
  std::shared_ptr<const Table> findOrBuild(const Key& key, std::uint64_t bytes, Build build);
  void makeRoom(std::uint64_t bytes);  // REQUIRES: mutex_ held
  // The entry of the key, or end(); entries are never removed, but may move when one is added.
  // REQUIRES: mutex_ held
  std::vector<Entry>::iterator entryFor(const Key& key);

  std::uint64_t budget_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t used_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace vorrelind::batch
