// What the stack script is made of: the stack folders of a core folder, the
// XML-escaped source lines naming them, and the three placeholder values the
// template may use (batchLength, sourceFiles, outputPath).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pellmora {

// The names of the immediate subfolders of `coreFolder`, sorted by character
// code. Throws std::runtime_error naming the folder when it cannot be listed.
std::vector<std::string> listStackFolders(const std::string& coreFolder);

// The placeholder values for `coreFolder` (the path as received) and its
// stack folder names, in the order given.
std::map<std::string, std::string> placeholderValues(
    const std::string& coreFolder,
    const std::vector<std::string>& stackFolders);

}  // namespace pellmora
