/*
 * Gathers what goes wrong on one TIFF handle, so that the exception raised later can name the
 * cause. The open options carry the TiffMessages as user data, which libtiff passes back to the
 * error callback to record into.
 */
#include "stitcher/tiff/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pellmora {
namespace {

std::string formatted(const char* module, const char* format, va_list args) {
  // A message longer than 1023 characters is cut to fit, still null-terminated.
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (module == nullptr || module[0] == '\0') return text;
  return std::string(module) + ": " + text;
}

int recordError(TIFF*, void* messages, const char* module, const char* format,
                va_list args) {
  static_cast<TiffMessages*>(messages)->noteLibraryError(
      formatted(module, format, args));
  return 1;  // handled: libtiff's global handler stays silent
}

// Returning 1 marks the warning as handled, so libtiff's global warning handler does not print it.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

void TiffMessages::noteLibraryError(std::string text) {
  // Later errors often only follow from the first, so they must not replace it.
  if (libraryError_.empty()) libraryError_ = std::move(text);
}

void TiffMessages::noteSystemError(std::error_code error) {
  if (!systemError_) systemError_ = error;
}

std::string TiffMessages::reason(const std::string& fallback) const {
  if (systemError_) return systemError_.message();
  if (!libraryError_.empty()) return libraryError_;
  return fallback;
}

TiffOpenOptionsPtr openOptionsReportingTo(TiffMessages& messages) {
  TiffOpenOptionsPtr options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), recordError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
  return options;
}

}  // namespace pellmora
