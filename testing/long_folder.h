// A folder whose path is longer than the 260 characters (MAX_PATH) that
// Windows' file functions take in their plain form: nested folders of 60
// letters each, made inside a parent folder. When the object goes it removes
// them with all they hold, through the program's own listing (the standard
// library's on Windows cannot list such a folder).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/platform/folder_listing.h"

namespace pellmora {

class LongFolder {
 public:
  // Nested folders inside `parent` until the path is longer than
  // `longerThan` characters.
  explicit LongFolder(const std::filesystem::path& parent,
                      std::size_t longerThan = 300)
      : path_(parent) {
    const std::string level(60, 'n');
    for (int depth = 0; utf8Text(path_).size() <= longerThan; ++depth) {
      path_ /= pathFromUtf8(level + std::to_string(depth));
      std::filesystem::create_directory(path_);
      levels_.push_back(path_);
    }
  }
  ~LongFolder() {
    removeContents(path_);
    std::error_code ignored;
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
      std::filesystem::remove(*level, ignored);
    }
  }
  LongFolder(const LongFolder&) = delete;
  LongFolder& operator=(const LongFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The path of the entry `name` inside the folder.
  std::string operator/(const std::string& name) const {
    return utf8Text(path_ / pathFromUtf8(name));
  }

 private:
  static void removeContents(const std::filesystem::path& folder) {
    std::error_code error;
    for (const platform::ListedEntry& entry :
         platform::listFolder(utf8Text(folder), error)) {
      const std::filesystem::path path = folder / pathFromUtf8(entry.name);
      if (entry.kind == platform::EntryKind::Folder) {
        removeContents(path);
        std::filesystem::remove(path, error);
      } else {
        platform::removeFile(utf8Text(path));
      }
    }
  }

  std::filesystem::path path_;
  std::vector<std::filesystem::path> levels_;
};

}  // namespace pellmora
