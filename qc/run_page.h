// The HTML page of a whole run (pellmora-batch --qc-page): every core folder
// with its verdict, its pair table (failed and suspect rows stand out) and
// its QC picture. The page is one file with its style inside; the pictures
// are linked where they lie, by a path relative to the page when there is
// one, so it needs no network and no other file to be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellmora {

struct RunPagePair {
  int number = 0;  // from 1, as on the QC picture
  std::string first;
  std::string second;
  std::string verdict;  // "good", "suspect" or "failed"
  std::optional<double> xOffset;
  std::optional<double> yOffset;
  std::optional<int> goodMatches;
  std::optional<double> spreadX;
  std::optional<double> spreadY;
  std::optional<double> overlap;
  std::string note;  // the suspect reasons or the failure
};

struct RunPageFolder {
  std::string folder;
  std::string verdict;  // "good", "suspect", "failed" or "skipped"
  std::string summary;  // the folder's summary line
  std::vector<RunPagePair> pairs;
  std::string qcPicturePath;  // empty for none
};

// The page for `folders`, to be written at `pagePath`.
std::string runPageHtml(const std::vector<RunPageFolder>& folders,
                        const std::string& pagePath);

// The address of the file at `path` as seen from the page at `pagePath`:
// relative when both lie on one file system tree, every byte that is not
// unreserved in a URL percent-encoded (the slashes kept).
std::string linkFromPage(const std::string& path, const std::string& pagePath);

}  // namespace pellmora
