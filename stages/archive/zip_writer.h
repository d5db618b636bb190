// Writing a ZIP archive of files on disk, all or nothing: the archive is
// built under a temporary name in its own folder and renamed into place only
// when complete, so a failure leaves any earlier archive of that name as it
// was and no partial archive behind.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pellmora {

// A failure to write an archive; the message names the archive and, when a
// file could not be read, that file.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One file to store: where it is read from and the name it gets inside the
// archive ("/"-separated).
struct ZipEntry {
  std::string sourcePath;
  std::string name;
};

// Writes `entries`, in order, into a new archive at `archivePath`, replacing
// any file of that name once the new archive is complete. Entries are stored
// uncompressed with their CRC-32 and local modification time, with no extra
// fields beyond ZIP64 ones where a size, offset or count needs them, no
// folder entries and no comment. No entries give the 22-byte empty archive.
// Throws ArchiveError.
void writeZipArchive(const std::string& archivePath,
                     const std::vector<ZipEntry>& entries);

}  // namespace pellmora
