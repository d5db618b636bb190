// The program's settings, read once at start-up from config.ini in the
// working directory. A Configuration is a set of named sections (names are
// case-sensitive) plus the fallback section "DEFAULT"; key names are stored in
// lower case and every lookup lowers the key it is given (ASCII letters only).
// Values are kept as written; their "%" sequences are expanded on each lookup.
// After loading nothing is ever written: every lookup is const and keeps no
// cache, so any number of threads may look up at once without a lock.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pellmora {

// A file that cannot be loaded, or a lookup that fails. The message names the
// file (and the line, for load failures), the section and key, and the reason.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sample installed with the programs, <prefix>/share/pellmora/
// config.sample.ini beside <prefix>/bin holding the running program; empty
// when the program's own path cannot be read.
std::filesystem::path installedSamplePath();

class Configuration {
 public:
  // Reads the whole INI text. `fileName` only names the file in messages.
  // Throws ConfigError ("<fileName> line <n>: <reason>") for a malformed text.
  static Configuration parse(std::string_view text,
                             const std::string& fileName);

  // An empty configuration standing for a file that could not be opened;
  // every lookup fails, and its message adds `reason`.
  static Configuration unreadable(const std::string& fileName,
                                  const std::string& reason);

  // The expanded value of `key` in `section`, falling back to "DEFAULT".
  // Throws ConfigError when the section (which must have its own header) or
  // the key is missing, or when the value's "%" sequences cannot be expanded.
  std::string get(const std::string& section, const std::string& key) const;

  // As get(section, key), but a key missing from both the section and
  // "DEFAULT" gives `fallback`, unexpanded. The section must still exist.
  std::string get(const std::string& section, const std::string& key,
                  const std::string& fallback) const;

  // Whether the file has a header for `section`; always false for "DEFAULT".
  bool hasSection(const std::string& section) const;

  // The file's name as given when loading, for messages.
  const std::string& fileName() const { return fileName_; }

 private:
  using Section = std::map<std::string, std::string, std::less<>>;

  const Section& sectionFor(const std::string& section,
                            const std::string& key) const;
  const std::string* find(const Section& section, std::string_view key) const;
  void expand(const Section& section, std::string_view text, int depth,
              std::string& out, const std::string& sectionName,
              const std::string& key) const;

  std::string fileName_;
  std::string unreadableReason_;
  std::map<std::string, Section, std::less<>> sections_;
  Section defaults_;
};

// Makes sure workingDirectory/config.ini exists, then reads and parses it
// once. An existing config.ini is never replaced; without one, the first of
// workingDirectory/config.sample.ini and `installedSample` that exists is
// copied to config.ini (contents and permission bits). A config.ini that
// cannot be opened gives an empty configuration, whose lookups fail. Throws
// ConfigError for a malformed file, a failed copy, or an entry named
// config.ini or a sample that is a folder.
Configuration provideAndLoadConfiguration(
    const std::filesystem::path& workingDirectory = ".",
    const std::filesystem::path& installedSample = installedSamplePath());

// The number of scan workers: Processing/CoreCount read as a decimal whole
// number with an optional sign. Throws ConfigError when the lookup fails, the
// text is anything else, or the number is below 1.
int coreCount(const Configuration& config);

// Whether the window stitches with accurate placement: the optional
// Processing/AccuratePlacement, True/Yes/On/1 or False/No/Off/0 in any
// letter case; False when the key is missing. Throws ConfigError for any
// other value, or when the section is missing.
bool accuratePlacement(const Configuration& config);

// The folder that the window's choosers open in: General/BrowsePath. Throws
// ConfigError when the lookup fails.
std::string browsePath(const Configuration& config);

}  // namespace pellmora
