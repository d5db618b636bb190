#include "stages/stack/stack_script.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace pellmora {

std::vector<std::string> listStackFolders(const std::string& coreFolder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(coreFolder, error);
  for (; !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    if (entries->is_directory()) {
      names.push_back(entries->path().filename().string());
    }
  }
  if (error) {
    throw std::runtime_error("cannot list core folder " + coreFolder + ": " +
                             error.message());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string escapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::map<std::string, std::string> placeholderValues(
    const std::string& coreFolder,
    const std::vector<std::string>& stackFolders) {
  std::string sourceFiles;
  for (const std::string& name : stackFolders) {
    sourceFiles +=
        "<Source value=\"" + escapeXml(coreFolder + "/" + name) + "\"/>\n";
  }
  return {{"batchLength", std::to_string(stackFolders.size())},
          {"sourceFiles", sourceFiles},
          {"outputPath", escapeXml(coreFolder + "/")}};
}

}  // namespace pellmora
