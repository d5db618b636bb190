// What the archive stage's tests share: a core folder and an archive folder
// in a temporary folder of their own, and the checks of what an archive
// holds and of a run that fails on an unreadable file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "config/stage_settings.h"
#include "stages/archive/archive.h"
#include "stages/archive/zip_test_support.h"
#include "stages/archive/zip_writer.h"

namespace pellmora::testing {

struct UnreadableCase {
  std::string label;
  bool earlierArchive;
  // Makes `bad` unreadable, before the listing or (returned) after it.
  std::function<std::function<void()>(const fs::path& bad)> spoil;
};

inline void PrintTo(const UnreadableCase& unreadable, std::ostream* out) {
  *out << unreadable.label;
}

inline ArchiveSettings archivePathConfig(const std::string& archivePath) {
  return archiveSettingsFrom(Configuration::parse(
      "[General]\nArchivePath = " + archivePath + "\n", "config.ini"));
}

inline std::vector<std::string> folderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Checks the archive by its own bytes and through unzip and Python (where
// they run): it holds
// exactly `expected` (entry name to content) and no folder entries.
inline void expectArchiveHolds(const fs::path& zip,
                        const std::map<std::string, std::string>& expected) {
  const testing::ZipLayout layout = testing::readZipLayout(zip);
  const std::string bytes = readFile(zip);
  std::map<std::string, std::string> stored;
  for (const testing::CentralEntry& entry : layout.entries) {
    EXPECT_FALSE(entry.name.ends_with("/")) << entry.name;
    stored[entry.name] = bytes.substr(entry.local.dataOffset, entry.size);
    EXPECT_EQ(entry.crc, crc32Of(stored[entry.name])) << entry.name;
  }
  EXPECT_EQ(stored, expected);

  if (!kOutsideReaders) return;
  const auto unzip = testing::unzipTest(zip);
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  const auto python = testing::pythonRead(zip);
  ASSERT_EQ(python.result.status, 0) << python.result.output;
  std::map<std::string, std::uint32_t> pythonCrcs, expectedCrcs;
  for (const auto& entry : python.entries) pythonCrcs[entry.name] = entry.crc;
  for (const auto& [name, content] : expected) {
    expectedCrcs[name] = crc32Of(content);
  }
  EXPECT_EQ(pythonCrcs, expectedCrcs);
}

class ArchiveStage : public ::testing::Test {
 protected:
  void archiveInto(const fs::path& archiveFolder) {
    archive(core.string(), archivePathConfig(archiveFolder.string()), print);
  }

  // Archiving fails on a file that `unreadable` spoils: the message names
  // the file and the archive, and no partial archive is left, the earlier
  // one kept.
  void expectUnreadableFileFails(const UnreadableCase& unreadable) {
    writeFile(core / "a.jpg", "a");
    writeFile(core / "sub/z.jpg", "z");
    const fs::path bad = core / "sub" / "bad.jpg";
    writeFile(bad, "bad");
    fs::create_directories(archives);
    const fs::path zip = archives / "C12.zip";
    if (unreadable.earlierArchive) writeFile(zip, "the earlier archive");
    onPrint = unreadable.spoil(bad);

    try {
      archiveInto(archives);
      ADD_FAILURE() << "archive did not fail";
    } catch (const ArchiveError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(bad.string()), std::string::npos) << message;
      EXPECT_NE(message.find(zip.string()), std::string::npos) << message;
      EXPECT_EQ(message.find("the earlier one is kept") != std::string::npos,
                unreadable.earlierArchive)
          << message;
    }

    EXPECT_EQ(lines, std::vector<std::string>{"Zipping to: " + zip.string()});
    if (unreadable.earlierArchive) {
      EXPECT_EQ(folderListing(archives), std::vector<std::string>{"C12.zip"});
      EXPECT_EQ(readFile(zip), "the earlier archive");
    } else {
      EXPECT_EQ(folderListing(archives), std::vector<std::string>{});
    }
  }

  TemporaryFolder temp;
  const fs::path core = temp.path() / "cores" / "C12";
  const fs::path archives = temp.path() / "archives";
  std::vector<std::string> lines;
  std::function<void()> onPrint = [] {};
  OutputSink print = [this](const std::string& line) {
    lines.push_back(line);
    onPrint();
  };
};

}  // namespace pellmora::testing
