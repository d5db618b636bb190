// What libtiff and the file calls report about one TIFF handle, kept so that
// a failure can be explained in its exception. A handle, and so its messages,
// is used by one thread at a time.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>
#include <system_error>

namespace pellmora {

class TiffMessages {
 public:
  // Keeps libtiff's first error message.
  void noteLibraryError(std::string text);

  // Keeps the first system error of a failed read, write or seek.
  void noteSystemError(std::error_code error);

  // The reason of a failure: the system error's text when there was one (the
  // root cause, e.g. a full disk), else libtiff's message, else fallback.
  std::string reason(const std::string& fallback) const;

 private:
  std::string libraryError_;
  std::error_code systemError_;
};

struct TiffOpenOptionsFree {
  void operator()(TIFFOpenOptions* options) const {
    TIFFOpenOptionsFree(options);
  }
};
using TiffOpenOptionsPtr =
    std::unique_ptr<TIFFOpenOptions, TiffOpenOptionsFree>;

// Open options whose error handler records into messages (which must outlive
// the handle) and whose warnings are dropped.
TiffOpenOptionsPtr openOptionsReportingTo(TiffMessages& messages);

struct TiffCleanup {
  void operator()(TIFF* tif) const { TIFFCleanup(tif); }
};
// A handle that is freed without flushing anything when dropped.
using TiffHandle = std::unique_ptr<TIFF, TiffCleanup>;

}  // namespace pellmora
