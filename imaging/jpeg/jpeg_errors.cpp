#include "imaging/jpeg/jpeg_errors.h"

#include <cctype>
#include <cstring>

#include <jerror.h>

namespace vorrelind::jpeg_detail {
namespace {

JpegErrors& errorsOf(j_common_ptr info) noexcept {
  return *reinterpret_cast<JpegErrors*>(info->err);
}

[[noreturn]] void exitWithError(j_common_ptr info) {
  JpegErrors& errors = errorsOf(info);
  (*info->err->format_message)(info, errors.reason);
  std::longjmp(errors.jump, 1);
}

// Warnings about the picture's headers that leave its pixels whole; any other warning (corrupt
// entropy data, a broken progression, data past a marker) means damaged pixels.
bool harmless(int code) noexcept {
  switch (code) {
    case JWRN_ADOBE_XFORM:     // the colour space is guessed from the components instead
    case JWRN_JFIF_MAJOR:      // a later JFIF revision
    case JWRN_NOT_SEQUENTIAL:  // odd scan parameters, which libjpeg reads anyway
    case JWRN_BOGUS_ICC:       // the profile is dropped; the pixels are fine
      return true;
    default:
      return false;
  }
}

void emitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  ++info->err->num_warnings;
  if (!harmless(info->err->msg_code)) exitWithError(info);
}

void outputMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* useJpegErrors(JpegErrors& errors) noexcept {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = exitWithError;
  errors.manager.emit_message = emitMessage;
  errors.manager.output_message = outputMessage;
  errors.reason[0] = '\0';
  return &errors.manager;
}

void failJpegCall(j_common_ptr info, const char* reason) noexcept {
  JpegErrors& errors = errorsOf(info);
  std::snprintf(errors.reason, sizeof errors.reason, "%s", reason);
  std::longjmp(errors.jump, 1);
}

std::string jpegReason(const JpegErrors& errors) {
  std::string reason = errors.reason;
  if (reason.size() >= 2 && std::isupper(static_cast<unsigned char>(reason[0])) &&
      std::islower(static_cast<unsigned char>(reason[1]))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

}  // namespace vorrelind::jpeg_detail
