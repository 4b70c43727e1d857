/*
 * Connects libtiff to a TiffStream, so that it reads and writes through callbacks instead of
 * opening files itself. openTiffStream gives libtiff the stream's address as its handle; the
 * callbacks get the stream back from it and keep their file position there. A callback that fails
 * stores the exception in the stream and reports failure by its return value, while libtiff's own
 * messages arrive through errorHandler. After a failed libtiff call, failTiffRead or failTiffWrite
 * turns what was stored into one exception.
 */
#include "imaging/tiff/tiff_library.h"

#include <cstdarg>
#include <cstdio>
#include <span>

#include "imaging/errors.h"
#include "imaging/files/byte_sink.h"
#include "imaging/files/input_file.h"

namespace vorrelind::tiff_detail {
namespace {

TiffStream& streamOf(thandle_t handle) {
  return *static_cast<TiffStream*>(handle);
}

// The procedures below run inside libtiff: nothing may leave them by an exception.

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream& stream = streamOf(handle);
  // A negative size would become a huge one when cast to size_t.
  if (size < 0) return -1;
  try {
    const std::span out(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size));
    const std::size_t done = stream.input != nullptr ? stream.input->readAt(stream.position, out)
                                                     : stream.sink->readAt(stream.position, out);
    stream.position += done;
    return static_cast<tmsize_t>(done);
  } catch (...) {
    // The first exception is kept, so that a later call failing in turn cannot hide the cause.
    if (!stream.thrown) stream.thrown = std::current_exception();
    return -1;
  }
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream& stream = streamOf(handle);
  if (stream.sink == nullptr || size < 0) return -1;
  try {
    // seekProc changes only stream.position, so the sink itself is moved here, just before it gets
    // the bytes.
    if (stream.sink->position() != stream.position) stream.sink->seek(stream.position);
    stream.sink->write(
        std::span(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(size)));
    stream.position += static_cast<std::uint64_t>(size);
    return size;
  } catch (...) {
    if (!stream.thrown) stream.thrown = std::current_exception();
    return -1;
  }
}

std::uint64_t sizeOf(const TiffStream& stream) {
  return stream.input != nullptr ? stream.input->size() : stream.sink->size();
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  TiffStream& stream = streamOf(handle);
  // The base stays 0 for SEEK_SET. Unsigned addition wraps, so at position 100 an offset of -20,
  // held as 2^64 - 20, gives 80.
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = stream.position;
  if (whence == SEEK_END) base = sizeOf(stream);
  // Offsets from SEEK_CUR and SEEK_END may be negative, carried in an unsigned value.
  stream.position = base + offset;
  return stream.position;
}

int closeProc(thandle_t) {
  // The stream only points to its input or sink, so closing the TIFF handle leaves them open.
  return 0;
}

toff_t sizeProc(thandle_t handle) {
  return sizeOf(streamOf(handle));
}

int mapProc(thandle_t, void**, toff_t*) {
  // Zero tells libtiff that the file cannot be mapped, so it reads through readProc instead.
  return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int errorHandler(TIFF*, void* user, const char*, const char* format, va_list args) {
  TiffStream& stream = *static_cast<TiffStream*>(user);
  // Returning 1 marks the error as handled, which keeps libtiff from passing it to its global
  // handler.
  if (!stream.error.empty()) return 1;
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  try {
    stream.error = message;
  } catch (...) {
    // Without memory the fallback reason will do.
  }
  return 1;
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

}  // namespace

TiffHandle openTiffStream(TiffStream& stream, const std::string& name, const char* mode) {
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &stream);
  return TiffHandle(TIFFClientOpenExt(name.c_str(), mode, &stream, readProc, writeProc, seekProc,
                                      closeProc, sizeProc, mapProc, unmapProc, options.get()));
}

namespace {

// libtiff's reason, without the file name it puts in front of some.
std::string reasonOf(const TiffStream& stream, const std::string& fileName,
                     const std::string& fallback) {
  if (stream.error.empty()) return fallback;
  // For a.tif, "a.tif: bad header" becomes "bad header"; the exception's own text names the file
  // already.
  const std::string named = fileName + ": ";
  if (stream.error.starts_with(named)) return stream.error.substr(named.size());
  return stream.error;
}

}  // namespace

void failTiffRead(const TiffStream& stream, const std::string& fileName,
                  const std::string& fallback) {
  // What our reader threw goes first, since libtiff's message would describe only the failed read
  // that followed from it.
  if (stream.thrown) std::rethrow_exception(stream.thrown);
  failInvalidImage(fileName, "TIFF file", reasonOf(stream, fileName, fallback));
}

void failTiffWrite(const TiffStream& stream, const std::string& fileName,
                   const std::string& fallback) {
  if (stream.thrown) std::rethrow_exception(stream.thrown);
  throw ImagingError("Cannot write " + fileName + ": " + reasonOf(stream, fileName, fallback));
}

}  // namespace vorrelind::tiff_detail
