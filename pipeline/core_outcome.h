// What became of one core folder, as values the window shows: the verdict
// of its stitch with the reason and the files written, and what its problem
// scan found. Made by the stages, read on the window's thread.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

enum class CoreVerdict {
  Stitched,    // every pair stitched and none suspect
  Suspect,     // stitched, with seams to look at
  Failed,      // a pair or a stage failed, or there were no images
  NothingToDo  // the folder holds core folders, not images
};

struct StitchSummary {
  CoreVerdict verdict = CoreVerdict::Stitched;
  // Why failed, suspect or nothing to do, in a few words; empty otherwise.
  std::string reason;
  // One line for each pair that failed or is suspect, in pair order:
  // "pair 7 (a.jpg and b.jpg) failed: <why>".
  std::vector<std::string> pairNotes;
  int pairs = 0;
  std::string imagePath;      // the stitched image, when it was written
  std::string logPath;        // the batch log, when the engine ran
  std::string qcPicturePath;  // the QC picture, when one was written
};

struct ScanSummary {
  // The report's lines that name a problem, in report order.
  std::vector<std::string> problems;
};

}  // namespace pellmora
