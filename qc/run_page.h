// The HTML page of a whole run (pellmora-batch --qc-page): when and how the
// run was made, every core folder with its verdict, links to its image, log
// and the run's report, its pair table (failed and suspect rows stand out,
// damaged frames named) and its QC picture. The page is one file with its
// style inside; the files are linked where they lie, by a path relative to
// the page when there is one, so it needs no network and no other file to be
// read. Each picture's size is given, so that the page is laid out before
// the pictures load and a jump to a folder lands where it should.
//
// Its copy to mail carries the QC pictures inside, reduced, and names the
// files instead of linking them: it can be read with no other file.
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
  std::string method;  // how the second image was placed; empty by default
  std::string note;    // the suspect reasons or the failure
  // What the decoder warned of in the pair's images ("<path>: ...").
  std::vector<std::string> warnings;
};

struct RunPageFolder {
  std::string folder;
  std::string verdict;  // "good", "suspect", "failed" or "skipped"
  std::string summary;  // the folder's summary line
  std::vector<RunPagePair> pairs;
  std::string outputPath;     // the stitched image; empty when none
  std::string logPath;        // its batch log; empty when none
  std::string qcPicturePath;  // empty for none
  int qcPictureWidth = 0;     // its size in pixels, 0 when unknown
  int qcPictureHeight = 0;
};

// How the run was made.
struct RunPageHeading {
  std::string started;     // "2026-05-04T13:02:09Z"
  std::string version;     // Pellmora's
  std::string mode;        // "default placement" or "accurate placement"
  std::string options;     // the options, as on the command line
  std::string reportPath;  // the run's JSON report; empty for none
};

// The pictures of a page: linked where they lie, or carried inside.
enum class PagePictures { Linked, Inside };

// The page for `folders` of the run described by `heading`, to be written
// at `pagePath`. The linked page names its copy to mail; a picture that
// cannot be read is named instead of carried.
std::string runPageHtml(const RunPageHeading& heading,
                        const std::vector<RunPageFolder>& folders,
                        const std::string& pagePath,
                        PagePictures pictures = PagePictures::Linked);

// The copy to mail of the page at `pagePath`: "<stem>_with_pictures.html"
// beside it.
std::string mailablePagePath(const std::string& pagePath);

// The address of the file at `path` as seen from the page at `pagePath`:
// relative when both lie on one file system tree, every byte that is not
// unreserved in a URL percent-encoded (the slashes kept).
std::string linkFromPage(const std::string& path, const std::string& pagePath);

}  // namespace pellmora
