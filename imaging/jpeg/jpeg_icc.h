#pragma once

// The ICC profile a JPEG file carries in APP2 markers, gathered as libjpeg reads them. libjpeg's
// own way (saving every APP2 marker, then jpeg_read_icc_profile) keeps each marker in a list it
// walks to its end for every new one: a megabyte of empty APP2 markers took minutes. Here only
// the profile's chunks are kept, and a marker that breaks the numbering drops the profile as
// jpeg_read_icc_profile would.

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/jpeg/jpeg_errors.h"

namespace vorrelind::jpeg_detail {

class IccChunks {
 public:
  // Makes this the reader of info's APP2 markers (through info->client_data) until close().
  void watch(jpeg_decompress_struct& info) noexcept;
  // Stops gathering: later markers (between scans) are skipped, as libjpeg's profile leaves them
  // out.
  void close() noexcept { closed_ = true; }
  // The profile the chunks make, or empty when there was none or the chunks were inconsistent
  // (missing, repeated or misnumbered), or held no bytes.
  std::vector<std::uint8_t> profile() const;

  // Takes an ICC chunk: the marker's sequence number and chunk count, and its profile bytes
  // (read into the returned buffer by the caller), or nullptr when the chunk is skipped.
  std::vector<std::uint8_t>* accept(int sequence, int count, std::size_t bytes);
  bool closed() const noexcept { return closed_; }

 private:
  void drop() noexcept;

  int count_ = 0;  // the chunk count the first chunk gave
  bool broken_ = false;
  bool closed_ = false;
  std::array<bool, 256> present_{};
  std::array<std::vector<std::uint8_t>, 256> chunks_;
};

}  // namespace vorrelind::jpeg_detail
