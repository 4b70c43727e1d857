#pragma once

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <exception>
#include <string>

namespace vorrelind::jpeg_detail {

// libjpeg's error manager, made to jump back to the libjpeg call that failed (see jpegCall) with
// the library's reason instead of printing it and ending the process. Warnings that mean the
// pixels are damaged or missing fail the call as errors do; other warnings and trace messages are
// dropped, so nothing reaches stderr.
struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands our callbacks a pointer to it
  std::jmp_buf jump;
  char reason[JMSG_LENGTH_MAX];
  // What one of our own callbacks (reading or writing the file) caught, to be thrown again once
  // out of libjpeg.
  std::exception_ptr thrown;
};

// Sets errors up; the result goes into a libjpeg object's err before the object is created.
jpeg_error_mgr* useJpegErrors(JpegErrors& errors) noexcept;

// Fails the libjpeg call under way with this reason; for our callbacks (a callback that caught
// an exception stores it in thrown first). Only trivially destructible objects may be alive in
// the callback, as the jump skips their frames.
[[noreturn]] void failJpegCall(j_common_ptr info, const char* reason) noexcept;

// Runs call, which makes libjpeg calls, and says whether it returned; false when libjpeg failed,
// errors then holding the reason or what a callback caught. A failure jumps back here over call's
// frame and libjpeg's, so call must keep nothing with a destructor alive.
template <typename Call>
bool jpegCall(JpegErrors& errors, Call&& call) {
  if (setjmp(errors.jump) != 0) return false;
  call();
  return true;
}

// The reason of a failed call for our messages: the library's words, their first letter lower
// case when the word is not an acronym ("bogus marker length", "JPEG datastream ...").
std::string jpegReason(const JpegErrors& errors);

}  // namespace vorrelind::jpeg_detail
