// A libzip data source that streams one file from disk into an archive. The
// file is looked at and opened only when libzip copies it (at zip_close), read
// in the pieces libzip asks for, and closed right after, so neither the whole
// file nor more than one open descriptor is ever held.
#pragma once

#include <zip.h>

#include <optional>
#include <string>

namespace pellmora {

// The first file that could not be read while an archive was written.
struct FileReadFailure {
  std::string path;
  std::string reason;
};

// A source for the regular file at `path` (links followed), owned by
// `archive` once added to it. Any failure to stat, open or read the file, or
// a file that is not a regular file, makes libzip's copy fail and is recorded
// in `failure` unless an earlier one is already there; `failure` must outlive
// the source. Returns nullptr when libzip cannot create the source.
zip_source_t* createFileSource(zip_t* archive, const std::string& path,
                               std::optional<FileReadFailure>& failure);

}  // namespace pellmora
