#pragma once

#include <OpenEXR/ImfInputFile.h>

#include <memory>
#include <vector>

#include "imaging/exr/exr_streams.h"

namespace vorrelind {

class InputFile;

// OpenEXR 3.1 takes a chunk of scanlines that holds no data, or an uncompressed chunk shorter
// than its rows, as if it were whole: the rows then come from whatever its buffers held before.
// This looks at each chunk's stored size before the library decompresses it and refuses those
// chunks, so that no pixel comes from memory the file did not fill. Tiled files are not checked.
class ExrChunkCheck {
 public:
  // file: the file being read, its headers checked (so that its chunks are of bounded size).
  explicit ExrChunkCheck(const InputFile& file);
  ~ExrChunkCheck();

  // Throws InvalidImage for a chunk holding any of data window rows [first, last] that cannot
  // fill its rows; each chunk is looked at once.
  void checkRows(int first, int last);

 private:
  // The bytes data window row y takes once decompressed.
  unsigned long long rowBytes(int y) const;

  const InputFile& file_;
  ExrInputStream stream_;
  std::unique_ptr<Imf::InputFile> exr_;  // none for a tiled file
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int linesPerChunk_ = 1;
  bool compressed_ = false;
  std::vector<bool> checked_;
  std::vector<char> buffer_;
  unsigned long long bufferBytes_ = 0;  // at least the most a chunk may store
};

}  // namespace vorrelind
