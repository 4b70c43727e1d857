#pragma once

#include <QStringList>

#include <string_view>

namespace vorrelind {

// Turns a filter of "description|patterns" pairs joined by '|' ("Bitmaps (*.bmp)|*.bmp", with
// patterns split by ';') into Qt name filters, one per pair ("Bitmaps (*.bmp)"). A description
// that already ends with its patterns in parentheses is kept as it is; any other gets them
// appended, because Qt filters by the parenthesised part. An unpaired last description filters
// nothing ("*").
QStringList qtNameFilters(std::string_view filter);

}  // namespace vorrelind
