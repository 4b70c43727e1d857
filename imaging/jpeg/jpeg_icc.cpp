/*
 * Collects the ICC profile while libjpeg reads the headers. watch() hooks readApp2() into the
 * decoder; for each APP2 marker it lets accept() judge the chunk's numbering, reads the bytes
 * straight into the buffer that returns, and skips what is not taken. profile() joins the chunks
 * afterwards, and one numbering fault empties the result for good.
 */
#include "imaging/jpeg/jpeg_icc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorrelind::jpeg_detail {
namespace {

constexpr std::uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                            'O', 'F', 'I', 'L', 'E', 0};
// The signature, the chunk's sequence number and the chunk count.
constexpr std::size_t kChunkHeaderBytes = 14;

// The next byte of the file; our source fills its buffer or fails the call, never suspends.
std::uint8_t nextByte(j_decompress_ptr info) {
  jpeg_source_mgr& source = *info->src;
  if (source.bytes_in_buffer == 0) (*source.fill_input_buffer)(info);
  --source.bytes_in_buffer;
  return *source.next_input_byte++;
}

void readBytes(j_decompress_ptr info, std::uint8_t* out, std::size_t count) {
  jpeg_source_mgr& source = *info->src;
  while (count > 0) {
    if (source.bytes_in_buffer == 0) (*source.fill_input_buffer)(info);
    const std::size_t step = std::min(count, source.bytes_in_buffer);
    std::memcpy(out, source.next_input_byte, step);
    source.next_input_byte += step;
    source.bytes_in_buffer -= step;
    out += step;
    count -= step;
  }
}

// libjpeg's marker processor for APP2. Like libjpeg, takes a length under 2 as no data.
boolean readApp2(j_decompress_ptr info) {
  auto& chunks = *static_cast<IccChunks*>(info->client_data);
  // Read in a statement of its own, since the operands of | have no fixed order. Bytes 0x02 0x10
  // give length 528, which counts its own two bytes, so 526 follow, 512 of them profile data in an
  // ICC chunk.
  const int high = nextByte(info);
  const std::size_t length = static_cast<std::size_t>(high << 8 | nextByte(info));
  if (length <= 2) return TRUE;
  std::size_t left = length - 2;
  std::uint8_t header[kChunkHeaderBytes];
  if (!chunks.closed() && left >= kChunkHeaderBytes) {
    readBytes(info, header, kChunkHeaderBytes);
    left -= kChunkHeaderBytes;
    if (std::memcmp(header, kIccSignature, sizeof kIccSignature) == 0) {
      std::vector<std::uint8_t>* data = nullptr;
      bool noMemory = false;
      try {
        // An exception must not unwind through libjpeg's C frames, so it ends here as a flag.
        data = chunks.accept(header[12], header[13], left);
      } catch (const std::bad_alloc&) {
        noMemory = true;
      }
      // Out of the handler before jumping out of libjpeg.
      if (noMemory) {
        failJpegCall(reinterpret_cast<j_common_ptr>(info), "no memory for its ICC profile");
      }
      if (data != nullptr) {
        readBytes(info, data->data(), left);
        left = 0;
      }
    }
  }
  if (left > 0) (*info->src->skip_input_data)(info, static_cast<long>(left));
  return TRUE;
}

}  // namespace

void IccChunks::watch(jpeg_decompress_struct& info) noexcept {
  // Needs jpeg_create_decompress to have run, as that builds the marker reader changed here; this
  // object must then stay in place.
  info.client_data = this;
  jpeg_set_marker_processor(&info, JPEG_APP0 + 2, readApp2);
}

std::vector<std::uint8_t>* IccChunks::accept(int sequence, int count, std::size_t bytes) {
  if (broken_) return nullptr;
  if (count_ == 0) count_ = count;
  // A count of 0 is refused whatever the sequence, since count_ stays 0 and sequence is then
  // either 0 or above it. Both numbers come from single bytes, so they stay inside the 256
  // entries.
  if (count != count_ || sequence == 0 || sequence > count_ || present_[sequence]) {
    drop();
    return nullptr;
  }
  present_[sequence] = true;
  chunks_[sequence].resize(bytes);
  return &chunks_[sequence];
}

void IccChunks::drop() noexcept {
  broken_ = true;
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  for (auto& chunk : chunks_) std::vector<std::uint8_t>().swap(chunk);
}

std::vector<std::uint8_t> IccChunks::profile() const {
  if (broken_ || count_ == 0) return {};
  std::size_t total = 0;
  for (int sequence = 1; sequence <= count_; ++sequence) {
    // With a count of 3, chunks 1 and 3 alone give no profile; the order they arrived in does not
    // matter.
    if (!present_[sequence]) return {};
    total += chunks_[sequence].size();
  }
  std::vector<std::uint8_t> profile;
  profile.reserve(total);
  for (int sequence = 1; sequence <= count_; ++sequence) {
    profile.insert(profile.end(), chunks_[sequence].begin(), chunks_[sequence].end());
  }
  return profile;
}

}  // namespace vorrelind::jpeg_detail
