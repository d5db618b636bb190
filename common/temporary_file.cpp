#include "common/temporary_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

#include "common/path_text.h"
#include "common/platform/folder_listing.h"
#include "common/platform/process.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// Eight hex digits of the machine's name (FNV-1a), so that a process number
// is only ever compared with the processes of the machine that made it.
const std::string& hostTag() {
  static const std::string tag = [] {
    std::uint32_t hash = 2166136261u;
    for (const char c : platform::hostName()) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return std::string(text);
  }();
  return tag;
}

// Groups: the destination's name (perhaps shortened), host, process. What
// libzip adds: "." and six letters or digits, on Windows eight hex digits.
const std::regex& temporaryNamePattern() {
  static const std::regex pattern(
      R"(\.(.+)\.([0-9a-f]{8})\.([0-9]+)-[0-9]+\.tmp)"
      R"((\.([A-Za-z0-9]{6}|[0-9A-Fa-f]{8}))?)");
  return pattern;
}

std::string folderOf(const std::string& path) {
  const std::string folder = utf8Text(pathFromUtf8(path).parent_path());
  return folder.empty() ? "." : folder;
}

// Guards the set below. It is not recursive, so rememberTemporary and forgetTemporary must not be
// called while it is held.
std::mutex liveMutex;
std::set<std::string>& liveTemporaries() {
  static std::set<std::string> live;
  return live;
}

void renameAndFlush(const std::string& file, const std::string& destination) {
  std::error_code error;
  if (!platform::replaceFile(file, destination, error)) {
    throw std::runtime_error(systemError("cannot rename", file, error));
  }
  forgetTemporary(file);
  platform::flushFolder(folderOf(destination));
}

// Flushes and closes `file`; throws naming `path`.
void flushAndClose(platform::File& file, const std::string& path) {
  std::error_code error;
  if (!file.flush(error)) {
    throw std::runtime_error(systemError("cannot write", path, error));
  }
  // A delayed write error (e.g. on a network share) can surface at close.
  if (!file.close(error)) {
    throw std::runtime_error(systemError("cannot close", path, error));
  }
}

}  // namespace

std::string systemError(const std::string& what, const std::string& path,
                        std::error_code error) {
  return what + " " + path + ": " + error.message();
}

std::string temporaryPathFor(const std::string& destination) {
  static std::atomic<unsigned long> count = 0;
  const fs::path path = pathFromUtf8(destination);
  const std::string suffix = "." + hostTag() + "." +
                             std::to_string(platform::currentProcessId()) +
                             "-" + std::to_string(count++) + ".tmp";
  const std::size_t room = platform::longestFileName(folderOf(destination)) -
                           kTemporaryNameSpare - suffix.size();
  std::string name = "." + utf8Text(path.filename());
  // Shortened by whole characters, so that it stays UTF-8; the dot and one
  // character are kept whatever the room.
  while (platform::fileNameLength(name) > room) {
    std::size_t last = name.size() - 1;
    while (last > 1 &&
           (static_cast<unsigned char>(name[last]) & 0xC0) == 0x80) {
      --last;
    }
    if (last <= 1) break;
    name.resize(last);
  }
  return utf8Text(path.parent_path() / pathFromUtf8(name + suffix));
}

bool isTemporaryFileName(const std::string& fileName) {
  return std::regex_match(fileName, temporaryNamePattern());
}

TemporaryFile::TemporaryFile(std::string destination)
    : destination_(std::move(destination)) {
  // A file, or a link, is replaced; a folder, a device or a FIFO is not.
  const platform::EntryKind kind = platform::entryKind(destination_);
  if (kind == platform::EntryKind::Folder ||
      kind == platform::EntryKind::Other) {
    throw std::runtime_error(
        "cannot replace " + destination_ + ": " +
        (kind == platform::EntryKind::Folder
             ? std::make_error_code(std::errc::is_a_directory).message()
             : "not a regular file"));
  }
  std::lock_guard lock(liveMutex);
  std::error_code error;
  do {
    path_ = temporaryPathFor(destination_);
    // Never opened through a name or link that is already there.
    file_ = platform::createNewFile(path_, error);
  } while (!file_.isOpen() && error == std::errc::file_exists);
  if (!file_.isOpen()) {
    throw std::runtime_error(
        systemError("cannot create a file in", folderOf(destination_), error));
  }
  liveTemporaries().insert(path_);
}

TemporaryFile::~TemporaryFile() {
  file_ = platform::File();
  if (!committed_) {
    platform::removeFile(path_);
    forgetTemporary(path_);
  }
}

void TemporaryFile::write(std::string_view bytes) {
  std::error_code error;
  if (!file_.writeAll(bytes.data(), bytes.size(), error)) {
    throw std::runtime_error(error.message());
  }
}

void TemporaryFile::commit() {
  platform::File file = std::move(file_);
  flushAndClose(file, path_);
  renameAndFlush(path_, destination_);
  committed_ = true;
}

void replaceFileContents(const std::string& path, std::string_view text) {
  TemporaryFile file(path);
  file.write(text);
  file.commit();
}

void commitDurably(const std::string& file, const std::string& destination) {
  std::error_code error;
  platform::File opened = platform::openForFlushing(file, error);
  if (!opened.isOpen()) {
    throw std::runtime_error(systemError("cannot open", file, error));
  }
  flushAndClose(opened, file);
  renameAndFlush(file, destination);
}

void rememberTemporary(const std::string& path) {
  std::lock_guard lock(liveMutex);
  liveTemporaries().insert(path);
}

void forgetTemporary(const std::string& path) {
  std::lock_guard lock(liveMutex);
  liveTemporaries().erase(path);
}

void removeLiveTemporaries() {
  std::lock_guard lock(liveMutex);
  for (const std::string& path : liveTemporaries()) {
    platform::removeFile(path);
    // What a library writes under a name made from this one.
    const std::string prefix = utf8Text(pathFromUtf8(path).filename()) + ".";
    const std::string folder = folderOf(path);
    std::error_code error;
    for (const platform::ListedEntry& entry :
         platform::listFolder(folder, error)) {
      if (entry.name.starts_with(prefix) &&
          entry.name.size() == prefix.size() + kTemporaryNameSpare - 1) {
        platform::removeFile(
            utf8Text(pathFromUtf8(folder) / pathFromUtf8(entry.name)));
      }
    }
  }
  liveTemporaries().clear();
}

void removeStaleTemporaries(
    const std::string& folder, const std::string& destinationName,
    const std::function<void(const std::string&)>& removed) {
  const std::string listed = folder.empty() ? "." : folder;
  std::error_code error;
  for (const platform::ListedEntry& entry :
       platform::listFolder(listed, error)) {
    const std::string& name = entry.name;
    std::smatch parts;
    if (!std::regex_match(name, parts, temporaryNamePattern())) continue;
    // A shortened name keeps the destination name's beginning.
    const bool ours = destinationName.starts_with(parts[1].str());
    if (!ours || parts[2].str() != hostTag()) continue;
    const long process = std::strtol(parts[3].str().c_str(), nullptr, 10);
    if (process <= 0 || platform::processRuns(process)) continue;
    const std::string path =
        utf8Text(pathFromUtf8(listed) / pathFromUtf8(name));
    if (platform::removeFile(path)) removed(path);
  }
}

}  // namespace pellmora
