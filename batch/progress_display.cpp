/*
 * Keeps a one-line bar on standard error and moves it aside for printed lines. Updates, prints and
 * close() take mutex_ and then call the Locked helpers, which rely on it being held and must not
 * lock it again. Setters change state_ and redraw, while renderProgress builds the text from that
 * state alone. drawn_ remembers whether a bar is showing, so erasing twice writes nothing.
 */
#include "batch/progress_display.h"

#include <algorithm>
#include <cstdio>

#include "common/output.h"
#include "common/platform/terminal.h"

namespace pellmora {
namespace {

constexpr std::size_t kBarCells = 20;
constexpr std::size_t kDefaultWidth = 80;

std::size_t terminalWidth() {
  const std::size_t width =
      platform::terminalWidth(platform::StandardStream::Error);
  // A width of 0 becomes 80, which also keeps the subtraction of 1 in drawLocked from wrapping
  // around.
  return width > 0 ? width : kDefaultWidth;
}

void writeError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string renderProgress(const ProgressState& state, std::size_t width) {
  const std::string folders = std::to_string(state.done) + "/" +
                              std::to_string(state.total) + " folders done";
  if (state.folder.empty()) return folders.substr(0, width);
  const int percent = std::clamp(state.percent, 0, 100);
  // Division rounds down, so 99% fills 19 of the 20 cells and only 100% fills them all.
  const std::size_t filled =
      kBarCells * static_cast<std::size_t>(percent) / 100;
  std::string bar = " [" + std::string(filled, '#') +
                    std::string(kBarCells - filled, '-') + "] ";
  std::string number = std::to_string(percent) + "%";
  // Pads to four characters so the text after it stays put; the clamp above keeps 4 - size from
  // going below zero.
  number.insert(0, 4 - number.size(), ' ');
  const std::string tail = bar + number + " | " + folders;
  const std::string head = "Stitching ";
  // The folder gives way first, keeping its end, which names the core.
  std::string folder = state.folder;
  const std::size_t fixed = head.size() + tail.size();
  if (fixed + folder.size() > width) {
    // With "3/10 folders done" the fixed text takes 58 characters, so at width 79 a folder over 21
    // characters becomes "..." and its last 18. The comparison guards the unsigned subtraction on
    // narrow terminals.
    const std::size_t room = width > fixed + 3 ? width - fixed - 3 : 0;
    folder =
        "..." + folder.substr(folder.size() - std::min(room, folder.size()));
  }
  return (head + folder + tail).substr(0, width);
}

void ProgressDisplay::printLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!linesOnTerminal_) {
    // The qualifier is needed: a bare printLine would call this method again with mutex_ held.
    pellmora::printLine(line);
    return;
  }
  eraseLocked();
  pellmora::printLine(line);
  drawLocked();
}

void ProgressDisplay::printErrorLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  eraseLocked();
  pellmora::printErrorLine(line);
  drawLocked();
}

void ProgressDisplay::setFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  state_.folder = folder;
  state_.percent = 0;
  drawLocked();
}

void ProgressDisplay::setPercent(int percent) {
  std::lock_guard lock(mutex_);
  if (state_.percent == percent) return;
  state_.percent = percent;
  drawLocked();
}

void ProgressDisplay::setDone(std::size_t done, std::size_t total) {
  std::lock_guard lock(mutex_);
  state_.done = done;
  state_.total = total;
  drawLocked();
}

void ProgressDisplay::close() {
  std::lock_guard lock(mutex_);
  eraseLocked();
  enabled_ = false;
}

void ProgressDisplay::eraseLocked() {
  if (!drawn_) return;
  writeError("\r\x1b[K");
  drawn_ = false;
}

// Overwrites the old bar in place; the trailing erase code clears what a longer one left behind.
void ProgressDisplay::drawLocked() {
  if (!enabled_) return;
  // One column stays free so that the terminal never wraps the bar.
  writeError("\r" + renderProgress(state_, terminalWidth() - 1) + "\x1b[K");
  drawn_ = true;
}

}  // namespace pellmora
