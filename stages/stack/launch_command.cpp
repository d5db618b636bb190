#include "stages/stack/launch_command.h"

#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <glib.h>
#endif

namespace pellmora {
namespace {

std::string replaceAll(std::string text, std::string_view marker,
                       const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

}  // namespace

std::string installFolder(const std::string& install) {
  return install.ends_with('/') ? install : install + "/";
}

std::string replaceMarkers(std::string text, const std::string& installFolder,
                           const std::string& scriptPath) {
  return replaceAll(replaceAll(std::move(text), "{{Install}}", installFolder),
                    "{{script}}", scriptPath);
}

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(
      CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr,
                      nullptr);
  return result;
}

// Quotes `word` so that the C runtime reads it back unchanged: within quotes,
// backslashes are doubled where they precede a quote or the closing quote.
std::string quoteWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    return word;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

std::string windowsCommandLine(const std::string& pattern,
                               const std::string& installFolder,
                               const std::string& scriptPath) {
  if (pattern.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw std::runtime_error("LaunchPath is empty");
  }
  int count = 0;
  wchar_t** words = CommandLineToArgvW(widen(pattern).c_str(), &count);
  if (words == nullptr) {
    throw std::runtime_error("LaunchPath cannot be split into words: " +
                             pattern);
  }
  std::string commandLine;
  for (int i = 0; i < count; ++i) {
    if (i > 0) commandLine += ' ';
    commandLine +=
        quoteWord(replaceMarkers(narrow(words[i]), installFolder, scriptPath));
  }
  LocalFree(words);
  return commandLine;
}
#else
std::vector<std::string> launchArguments(const std::string& pattern,
                                         const std::string& installFolder,
                                         const std::string& scriptPath) {
  int count = 0;
  gchar** words = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(pattern.c_str(), &count, &words, &error)) {
    const std::string reason = error->message;
    g_error_free(error);
    throw std::runtime_error("LaunchPath [" + pattern +
                             "] cannot be split into words: " + reason);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(replaceMarkers(words[i], installFolder, scriptPath));
  }
  g_strfreev(words);
  return arguments;
}
#endif

}  // namespace pellmora
