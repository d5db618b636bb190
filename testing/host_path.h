// The name by which the programs of the machine's own system know a file:
// a test that hands a file to such a program (unzip, Python) names it so.
// Under Wine these are the Unix host's programs, which know the file by its
// Unix path; everywhere else the path is the file's own.
#pragma once

#include <filesystem>
#include <string>

namespace pellmora {

std::string hostPath(const std::filesystem::path& path);

}  // namespace pellmora
