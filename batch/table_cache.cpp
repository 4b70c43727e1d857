#include "batch/table_cache.h"

#include <algorithm>
#include <new>

#include "batch/memory.h"
#include "projection/exact/fisheye_table.h"
#include "projection/sampling/sampled_rows.h"

namespace vorrelind::batch {
namespace {

constexpr std::uint64_t kMaxTableBudget = std::uint64_t{512} << 20;

// What the table for (N, W) takes on a canvas of this size, by the table's own rule: one entry
// per pixel of the square the canvas holds, 4 bytes while u and v fit 16 bits, else 8.
std::uint64_t tableBytes(std::int32_t N, std::int32_t W, int width, int height) {
  const auto columns = static_cast<std::uint64_t>(std::min(N, width));
  const auto rows = static_cast<std::uint64_t>(std::min(N, height));
  return columns * rows * (W <= 65535 ? 4 : 8);
}

}  // namespace

std::uint64_t tableBudget() {
  const std::uint64_t available = availableMemory();
  return available == 0 ? kMaxTableBudget : std::min(kMaxTableBudget, available / 4);
}

std::shared_ptr<const FisheyeTable> TableCache::find(std::int32_t N, std::int32_t W, int width,
                                                     int height, int threads) {
  // W <= 0 fails or reads nothing in the projection itself; N < 2 has no pixel inside the disc,
  // so the texture must not even be asked for.
  if (N < 2 || W <= 0) return nullptr;
  return findOrBuild<FisheyeTable>(
      Key{N, W, false, Aim{}, Filter::Nearest}, tableBytes(N, W, width, height),
      [&] { return std::make_shared<const FisheyeTable>(N, W, width, height, threads); });
}

std::shared_ptr<const SamplingTable> TableCache::findSampling(std::int32_t N, std::int32_t W,
                                                              const Aim& aim, Filter filter,
                                                              int width, int height, int threads) {
  if (N < 2 || W <= 0) return nullptr;
  const int columns = std::min(N, width);
  const int rows = std::min(N, height);
  return findOrBuild<SamplingTable>(
      Key{N, W, true, aim, filter}, SamplingTable::bytesFor(columns, rows), [&] {
        return std::make_shared<const SamplingTable>(aim, filter, N, W, columns, rows, threads);
      });
}

template <class Table, class Build>
std::shared_ptr<const Table> TableCache::findOrBuild(const Key& key, std::uint64_t bytes,
                                                     Build build) {
  std::unique_lock lock(mutex_);
  auto entry = entryFor(key);
  if (entry == entries_.end()) {
    Entry first;
    first.key = key;
    entries_.push_back(first);
    return nullptr;
  }
  entry->lastUse = ++clock_;
  if (entry->table) return std::static_pointer_cast<const Table>(entry->table);
  if (entry->building || entry->unbuildable || bytes > budget_) return nullptr;

  entry->building = true;
  lock.unlock();
  std::shared_ptr<const Table> table;
  try {
    table = build();
  } catch (const std::bad_alloc&) {
    // The table only saves time: without its memory, the textures are projected directly.
    lock.lock();
    entry = entryFor(key);
    entry->building = false;
    entry->unbuildable = true;
    return nullptr;
  } catch (...) {
    lock.lock();
    entryFor(key)->building = false;
    throw;
  }
  lock.lock();
  makeRoom(bytes);
  entry = entryFor(key);
  entry->building = false;
  entry->table = table;
  entry->bytes = bytes;
  used_ += bytes;
  return table;
}

std::vector<TableCache::Entry>::iterator TableCache::entryFor(const Key& key) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Entry& e) { return e.key == key; });
}

void TableCache::makeRoom(std::uint64_t bytes) {
  while (used_ + bytes > budget_) {
    auto oldest = entries_.end();
    for (auto e = entries_.begin(); e != entries_.end(); ++e)
      if (e->table && (oldest == entries_.end() || e->lastUse < oldest->lastUse)) oldest = e;
    if (oldest == entries_.end()) return;
    // Jobs still gathering through it keep it alive; the cache just stops counting it.
    oldest->table.reset();
    used_ -= oldest->bytes;
    oldest->bytes = 0;
  }
}

}  // namespace vorrelind::batch
