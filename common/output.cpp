#include "common/output.h"

#include <cstdio>
#include <string>

namespace pellmora {
namespace {

void writeWholeLine(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  // One fwrite holds the stream's lock for the whole line.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void printLine(std::string_view line) { writeWholeLine(stdout, line); }

void printErrorLine(std::string_view line) { writeWholeLine(stderr, line); }

OutputSink standardOutput() {
  return [](const std::string& line) { printLine(line); };
}

}  // namespace pellmora
