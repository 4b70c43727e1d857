#pragma once

#include <OpenEXR/ImfIO.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorrelind {

class InputFile;
class SeekableSink;

// OpenEXR's input stream over a file we opened ourselves, so the library never opens a path.
// Small reads (the header, a chunk's own header) come from a buffer rather than one system call
// each. Reading past the end throws Iex::InputExc, as the library expects of a short file.
class ExrInputStream final : public Imf::IStream {
 public:
  explicit ExrInputStream(const InputFile& file);

  bool read(char c[], int n) override;
  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t position) override { position_ = position; }

 private:
  const InputFile& file_;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0;  // the file offset of buffer_[0]
};

// OpenEXR's output stream over a safe save's sink: the library seeks back to fill in its chunk
// offset table once the pixels are written.
class ExrOutputStream final : public Imf::OStream {
 public:
  ExrOutputStream(SeekableSink& sink, const std::string& fileName);

  void write(const char c[], int n) override;
  std::uint64_t tellp() override;
  void seekp(std::uint64_t position) override;

 private:
  SeekableSink& sink_;
};

}  // namespace vorrelind
