/*
 * Each chunk read by the capture is cut into whole lines, which go to the terminal copy first and
 * then to the handler; finish() stops the capture before it takes the unfinished rest.
 */
#include "app/output_redirect.h"

namespace pellmora {
namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

OutputRedirect::OutputRedirect(LineHandler onLines)
    : onLines_(std::move(onLines)),
      terminal_(std::make_unique<TerminalCopy>(capture_.originalOutput())) {
  // Started last, once every member exists, because handOn() uses the terminal copy from the
  // reader thread.
  capture_.start([this](std::string_view chunk) { handOn(chunk); });
}

OutputRedirect::~OutputRedirect() { finish(); }

void OutputRedirect::handOn(std::string_view chunk) {
  std::vector<std::string> lines = assembler_.add(chunk);
  if (lines.empty()) return;
  terminal_->write(joinLines(lines));
  onLines_(std::move(lines));
}

void OutputRedirect::finish(std::chrono::milliseconds grace) {
  if (finished_) return;
  finished_ = true;
  capture_.finish();
  const std::string rest = assembler_.takeRest();
  if (!rest.empty()) {
    terminal_->write(rest + '\n');
    onLines_({rest});
  }
  terminal_->finish(grace);
}

}  // namespace pellmora
