// The terminal progress bar of pellmora-batch on standard error: the folder
// being stitched, its progress in percent, and the folders done out of all.
// Printed lines go through the display, which takes the bar off the line
// while it prints, so lines and bar never mix. Any thread may call it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace pellmora {

struct ProgressState {
  std::string folder;  // the folder being stitched; empty when none
  int percent = 0;     // its stitch progress, 0 to 100
  std::size_t done = 0;
  std::size_t total = 0;
};

// The bar as one line of at most `width` characters, without control codes,
// e.g. "Stitching /cores/C12 [########--------]  50% | 3/10 folders done".
std::string renderProgress(const ProgressState& state, std::size_t width);

class ProgressDisplay {
 public:
  // Draws the bar on standard error only when `enabled`; otherwise it only
  // prints lines. `linesOnTerminal` tells whether standard output shows on a
  // terminal too, so that printed lines must move the bar out of their way.
  ProgressDisplay(bool enabled, bool linesOnTerminal)
      : enabled_(enabled), linesOnTerminal_(linesOnTerminal) {}

  // Prints `line` on standard output, keeping the bar below it.
  void printLine(const std::string& line);

  // Prints `line` on standard error, then draws the bar again below it.
  void printErrorLine(const std::string& line);

  // Updates the bar.
  void setFolder(const std::string& folder);
  void setPercent(int percent);
  void setDone(std::size_t done, std::size_t total);

  // Removes the bar for good; later updates draw nothing.
  void close();

 private:
  void eraseLocked();
  void drawLocked();

  std::mutex mutex_;
  bool enabled_;
  bool linesOnTerminal_;
  bool drawn_ = false;
  ProgressState state_;
};

}  // namespace pellmora
