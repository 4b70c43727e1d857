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

// The picture files TPicture loads, as Qt name filters: "All pictures" (every extension it reads),
// then one format at a time (bitmaps, JPEG, PNG, TIFF, OpenEXR, icons, metafiles).
QStringList pictureNameFilters();

// What the picture dialog offers: the filter's own entries first (the first one the default),
// then the picture filters it does not already offer.
QStringList pictureDialogFilters(std::string_view filter);

}  // namespace vorrelind
