#pragma once

// What a TIFF file's first directory claims, checked against the file's size before libtiff
// acts on it: tags whose values would lie past the file's end, and strips or tiles whose bytes
// would. A small file may claim gigabytes in a few bytes; it is refused from the claim.

#include <cstdint>
#include <string>

namespace vorrelind {

class InputFile;

namespace tiff_detail {

// Throws InvalidImage when one of the tags this program reads (the strip and tile tables, the
// colour map, the ICC profile, JPEG tables, the sample layout) claims values past the file's end.
// A header or directory it cannot make out is left for libtiff to refuse.
void checkTagClaims(const InputFile& file, const std::string& fileName);

}  // namespace tiff_detail
}  // namespace vorrelind
