// The metafile readers' object table: which slot each new object gets.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "imaging/metafile/metafile.h"
#include "imaging/metafile/metafile_reader.h"
#include "tests/imaging/object_churn_wmf.h"

namespace vorrelind {
namespace {

using meta_detail::ObjectTable;

// One step on a table; pens are told apart by their width.
struct Step {
  // AddRefused and PutRefused are steps the table must turn down by returning false; Remove has no
  // result to check, so its effect shows only in later steps and the final slots.
  enum Op { Add, AddRefused, Put, PutRefused, Remove } op;
  int slot = 0;   // Put, Remove
  int width = 0;  // Add, Put
};

Step add(int width) {
  return {Step::Add, 0, width};
}
Step put(int slot, int width) {
  return {Step::Put, slot, width};
}
Step remove(int slot) {
  return {Step::Remove, slot, 0};
}
const Step kAddRefused{Step::AddRefused};
Step putRefused(int slot) {
  return {Step::PutRefused, slot, 0};
}

struct TableCase {
  const char* name;
  std::size_t maxSlots;
  std::vector<Step> steps;
  // A nullopt entry means that selecting the slot must add no record. Slots past the end of the
  // list go unchecked, so a trailing nullopt shows where filling stopped.
  std::vector<std::optional<int>> slots;  // the pen width each slot ends with, from slot 0
};

void PrintTo(const TableCase& row, std::ostream* out) {
  *out << row.name;
}

// In the second row pens 1 to 5 fill slots 0 to 4, then slots 3, 1 and 4 are freed: 6 goes to slot
// 1, 7 to slot 3, 8 to slot 4, and 9 to slot 5, the first never used. A table that reused the last
// freed slot first would put 6 in slot 4 instead.
const TableCase kTables[] = {
    {"FillsFromZero", 8, {add(1), add(2), add(3)}, {1, 2, 3, std::nullopt}},
    {"LowestFreedFirstWhateverTheOrder",
     8,
     {add(1), add(2), add(3), add(4), add(5), remove(3), remove(1), remove(4), add(6), add(7),
      add(8), add(9)},
     {1, 6, 3, 7, 8, 9, std::nullopt}},
    {"FreedBelowTheNewest", 8, {add(1), add(2), add(3), remove(0), add(4), add(5)}, {4, 2, 3, 5}},
    {"PassesOverPutSlots", 8, {put(1, 1), put(2, 2), add(3), add(4)}, {3, 1, 2, 4}},
    {"PutIntoAFreedSlotTakesIt",
     8,
     {add(1), add(2), add(3), remove(1), put(1, 4), add(5)},
     {1, 4, 3, 5}},
    {"RemovedPutSlotIsFreeAgain",
     8,
     {put(2, 1), add(2), add(3), remove(2), add(4), add(5)},
     {2, 3, 4, 5, std::nullopt}},
    {"RemovingAnEmptySlotFreesNothingNew", 8, {remove(3), add(1), add(2)}, {1, 2, std::nullopt}},
    {"FullTableRefusesUntilASlotIsFreed",
     2,
     {add(1), add(2), kAddRefused, remove(0), add(3), kAddRefused},
     {3, 2}},
    {"PutOutsideTheTableIsRefused", 2, {putRefused(2), add(2), add(3)}, {2, 3}},
};

class ObjectSlots : public ::testing::TestWithParam<TableCase> {};

TEST_P(ObjectSlots, NewObjectsTakeTheLowestFreeSlot) {
  const TableCase& row = GetParam();
  ObjectTable table(row.maxSlots);
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    // Refused steps pass width 0, which no slot in the table expects to hold.
    const meta::Pen pen{meta::PenStyle::Solid, step.width, 0};
    switch (step.op) {
      case Step::Add:
        EXPECT_TRUE(table.addToFreeSlot(pen)) << "step " << i;
        break;
      case Step::AddRefused:
        EXPECT_FALSE(table.addToFreeSlot(pen)) << "step " << i;
        break;
      case Step::Put:
        EXPECT_TRUE(table.put(static_cast<std::size_t>(step.slot), pen)) << "step " << i;
        break;
      case Step::PutRefused:
        EXPECT_FALSE(table.put(static_cast<std::size_t>(step.slot), pen)) << "step " << i;
        break;
      case Step::Remove:
        table.remove(static_cast<std::size_t>(step.slot));
        break;
    }
  }
  for (std::size_t slot = 0; slot < row.slots.size(); ++slot) {
    std::vector<meta::Record> selected;
    table.select(slot, selected);
    if (!row.slots[slot]) {
      EXPECT_TRUE(selected.empty()) << "slot " << slot;
      continue;
    }
    // ASSERT leaves the test here, as the lines below index the vector and follow the pointer.
    ASSERT_EQ(selected.size(), 1u) << "slot " << slot;
    const auto* pen = std::get_if<meta::SelectPen>(&selected[0]);
    ASSERT_NE(pen, nullptr) << "slot " << slot;
    EXPECT_EQ(pen->pen.width, *row.slots[slot]) << "slot " << slot;
  }
}

// The row's name becomes part of the test's name, so GoogleTest needs it unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, ObjectSlots, ::testing::ValuesIn(kTables),
                         [](const auto& row) { return std::string(row.param.name); });

// 65,000 objects, then thousands of frees and creations, each selected after: every new pen
// lands in the lowest free slot, so the selections name the pens in the order they were made.
TEST(ObjectChurn, EachNewObjectTakesTheLowestFreeSlot) {
  // With 2000 cycles the low slots stay under 2000 and the high ones at 63000 or above, so no
  // cycle touches another's slots. Cycle 1 frees 64998 before 1, yet pen 2 must land in slot 1 and
  // pen 3 in 64998.
  const testing_util::ObjectChurn shape{65000, 2000};
  const auto wmf = decodeMetafile(testing_util::objectChurnWmf(shape), "churn.wmf");
  EXPECT_EQ(wmf->Width(), 100);
  std::vector<TColor> expected;
  for (int c = 0; c < shape.cycles; ++c) {
    expected.push_back(static_cast<TColor>(2 * c));
    expected.push_back(static_cast<TColor>(2 * c + 1));
  }
  expected.push_back(0xAAAAAA);
  expected.push_back(0xBBBBBB);  // slot 5; slot 10 is empty and selects nothing
  std::vector<TColor> selected;
  // Only pen selections count, in the order of the records, so a pen in the wrong slot shows as a
  // swapped or missing colour.
  for (const meta::Record& record : wmf->records()) {
    if (const auto* pen = std::get_if<meta::SelectPen>(&record)) selected.push_back(pen->pen.color);
  }
  EXPECT_EQ(selected, expected);
}

}  // namespace
}  // namespace vorrelind
