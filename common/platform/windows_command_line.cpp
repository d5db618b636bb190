#include "common/platform/windows_command_line.h"

#include <cctype>
#include <stdexcept>

namespace pellmora::platform {
namespace {

bool needsQuotes(const std::string& word) {
  return word.empty() || word.find_first_of(" \t\n\v\"") != std::string::npos;
}

std::string quoteProgram(const std::string& program) {
  if (program.find('"') != std::string::npos) {
    throw std::runtime_error("a program path cannot hold a double quote: " +
                             program);
  }
  return needsQuotes(program) ? "\"" + program + "\"" : program;
}

std::string quoteArgument(const std::string& word) {
  if (!needsQuotes(word)) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  // Before the closing quote every backslash is doubled.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// Whether Windows would run `program` through the command interpreter.
bool isBatchFile(const std::string& program) {
  if (program.size() < 4) return false;
  std::string suffix = program.substr(program.size() - 4);
  for (char& c : suffix) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return suffix == ".bat" || suffix == ".cmd";
}

// What the command interpreter may read as its own syntax in a batch file's
// arguments: it knows no backslash escapes, and expands % and ! even within
// quotes.
constexpr const char* kInterpreterSyntax = "\"%!^&|<>()\r\n";

}  // namespace

std::string windowsCommandLine(const std::vector<std::string>& words) {
  if (words.empty()) throw std::runtime_error("no program to start");
  if (isBatchFile(words.front())) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i].find_first_of(kInterpreterSyntax) != std::string::npos) {
        throw std::runtime_error(
            "the batch file " + words.front() +
            " would have the command interpreter read the argument " +
            words[i] + " as commands; start the program it runs directly");
      }
    }
  }
  std::string commandLine = quoteProgram(words.front());
  for (std::size_t i = 1; i < words.size(); ++i) {
    commandLine += ' ';
    commandLine += quoteArgument(words[i]);
  }
  return commandLine;
}

}  // namespace pellmora::platform
