/*
 * Turns the subfolders of a core folder into the text values a script template takes. The names
 * pass from listStackFolders to placeholderValues, which keeps their order.
 */
#include "stages/stack/stack_script.h"

#include <algorithm>

#include "common/folder_listing.h"
#include "common/markup_escape.h"

namespace pellmora {

std::vector<std::string> listStackFolders(const std::string& coreFolder) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : folderEntries(coreFolder, "core folder")) {
    if (entry.isFolder()) names.push_back(entry.name);
  }
  // Character order, not number order: s10 comes before s2.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> placeholderValues(
    const std::string& coreFolder,
    const std::vector<std::string>& stackFolders) {
  std::string sourceFiles;
  for (const std::string& name : stackFolders) {
    // Each line carries its own line end, so an empty list gives an empty text.
    sourceFiles +=
        "<Source value=\"" + escapeXml(coreFolder + "/" + name) + "\"/>\n";
  }
  return {{"batchLength", std::to_string(stackFolders.size())},
          {"sourceFiles", sourceFiles},
          {"outputPath", escapeXml(coreFolder + "/")}};
}

}  // namespace pellmora
