// A new file written under a temporary name beside its destination, which
// takes the destination's name only once it is complete: a reader never sees
// a partly written file under the destination's name.
#pragma once

#include <string>

namespace pellmora {

class ReplacementFile {
 public:
  // Creates an empty temporary file in destination's folder, with the
  // permissions a newly created file gets. Throws std::runtime_error naming
  // the folder and the reason when it cannot be created.
  explicit ReplacementFile(std::string destination);

  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Removes the temporary file unless commit() succeeded.
  ~ReplacementFile();

  // The temporary file's descriptor, open for reading and writing.
  int descriptor() const { return fd_; }

  const std::string& temporaryPath() const { return temporary_; }

  // Closes the temporary file and renames it to the destination, replacing a
  // file there. Throws std::runtime_error with the reason on failure.
  void commit();

 private:
  std::string destination_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace pellmora
