/*
 * Turns a launch pattern into an argument vector. The build picks one of two launchArguments,
 * splitting with CommandLineToArgvW on Windows and with GLib elsewhere; both pass the split words
 * through replaceMarkers into strings of their own, then free the splitter's array. A pattern that
 * cannot be split ends in a std::runtime_error quoting it. The install folder is inserted as
 * given, so its closing slash must already be there: "{{Install}}stacker" with "/opt/z" would give
 * "/opt/zstacker".
 */
#include "stages/stack/launch_command.h"

#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/platform/utf16.h"
#else
#include <glib.h>
#endif

namespace pellmora {
namespace {

std::string replaceAll(std::string text, std::string_view marker,
                       const std::string& value) {
  // The search resumes behind the inserted value, so a value that contains the marker is not
  // replaced again and the loop ends.
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

}  // namespace

std::string installFolder(const std::string& install) {
  // An empty install becomes "/".
  return install.ends_with('/') ? install : install + "/";
}

std::string replaceMarkers(std::string text, const std::string& installFolder,
                           const std::string& scriptPath) {
  // The script path goes in last, so a "{{Install}}" inside it stays as it is.
  return replaceAll(replaceAll(std::move(text), "{{Install}}", installFolder),
                    "{{script}}", scriptPath);
}

#ifdef _WIN32
std::vector<std::string> launchArguments(const std::string& pattern,
                                         const std::string& installFolder,
                                         const std::string& scriptPath) {
  // A line that starts with a blank would give an empty program name.
  const std::size_t first = pattern.find_first_not_of(" \t\r\n");
  // A blank pattern must stop here: for an empty string CommandLineToArgvW returns the path of the
  // running executable instead of failing.
  if (first == std::string::npos) {
    throw std::runtime_error("LaunchPath [" + pattern + "] is empty");
  }
  int count = 0;
  wchar_t** words =
      CommandLineToArgvW(platform::toUtf16(pattern.substr(first)).c_str(), &count);
  if (words == nullptr) {
    throw std::runtime_error("LaunchPath [" + pattern +
                             "] cannot be split into words");
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(
        replaceMarkers(platform::toUtf8(words[i]), installFolder, scriptPath));
  }
  // The pointers and the words share one block, so this single call frees them all.
  LocalFree(words);
  return arguments;
}
#else
std::vector<std::string> launchArguments(const std::string& pattern,
                                         const std::string& installFolder,
                                         const std::string& scriptPath) {
  int count = 0;
  gchar** words = nullptr;
  GError* error = nullptr;
  // A blank pattern needs no check of its own here, since GLib reports it as an error too.
  if (!g_shell_parse_argv(pattern.c_str(), &count, &words, &error)) {
    // Copied first, because g_error_free also frees the message.
    const std::string reason = error->message;
    g_error_free(error);
    throw std::runtime_error("LaunchPath [" + pattern +
                             "] cannot be split into words: " + reason);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(replaceMarkers(words[i], installFolder, scriptPath));
  }
  // Frees the words as well as the array; the arguments hold copies.
  g_strfreev(words);
  return arguments;
}
#endif

}  // namespace pellmora
