// The INI reader: one pass over the lines, following the rules of Python's
// configparser in strict mode (which is what users of the file know), except
// that a header's name ends at its first "]".
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/ini_text.h"

namespace pellmora {
namespace {

// The UTF-8 encoding of U+FEFF, which some editors put at a file's start.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines end with CR LF, LF or CR; the last line needs no line end.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The lines are views into `text`, so they hold only as long as it does.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line and
    // put the line numbers in messages off.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text that ends with a line end adds no empty last line, while empty lines in between are kept:
  // "a", LF, LF, "b" gives three lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The name of a section header "[name]" (anything after the "]" is ignored).
std::optional<std::string_view> headerName(std::string_view content) {
  if (content.empty() || content.front() != '[') return std::nullopt;
  const std::size_t close = content.find(']');
  // A "]" at position 1 is the empty name "[]", which is no header; parse then treats the line
  // like any other text.
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return content.substr(1, close - 1);
}

std::string joinValueLines(const std::vector<std::string>& lines) {
  std::string value;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) value += '\n';
    value += lines[i];
  }
  // Trimmed after joining rather than line by line, because the blank lines gathered between a
  // value and the next key stand at its end.
  return std::string(ini::stripRight(value));
}

}  // namespace

// Collects each value as a list of lines, as later lines may still extend it, and joins them at
// the end. Duplicates and text before the first header throw at once; malformed lines are only
// noted while reading goes on. So a duplicate further down is reported in place of a malformed
// line above it.
Configuration Configuration::parse(std::string_view text,
                                   const std::string& fileName) {
  using ValueLines = std::map<std::string, std::vector<std::string>>;
  std::map<std::string, ValueLines, std::less<>> sections;
  ValueLines defaults;

  const auto failure = [&](std::size_t lineNumber, const std::string& reason) {
    return ConfigError(fileName + " line " + std::to_string(lineNumber) + ": " +
                       reason);
  };
  std::optional<ConfigError> firstMalformed;
  std::size_t malformedCount = 0;
  const auto malformed = [&](std::size_t lineNumber, const std::string& what) {
    // Keeps the first failure and counts the rest, so that the message can name one line and say
    // how many more there are.
    if (malformedCount++ == 0) firstMalformed = failure(lineNumber, what);
  };

  // This and `value` point to elements of std::map, which stay where they are when others are
  // inserted.
  ValueLines* section = nullptr;
  std::string sectionName;
  // The value that an indented line would continue, if any.
  std::vector<std::string>* value = nullptr;
  std::size_t indentLevel = 0;

  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::size_t lineNumber = index + 1;
    const std::string_view line = lines[index];
    const std::string_view content = ini::strip(line);
    if (content.empty()) {
      // A blank line does not end a value: it is kept as an empty line in case an indented line
      // follows.
      if (value != nullptr) value->emplace_back();
      continue;
    }
    // Skipped before the indent is looked at, so a comment line between the lines of a value
    // neither ends it nor becomes part of it.
    if (content.front() == '#' || content.front() == ';') continue;

    const std::size_t indent = line.size() - ini::stripLeft(line).size();
    // Deeper than the line that opened the value means continuation, whatever the text looks like:
    // below "a = 1", an indented "b = 2" makes the value of a two lines, "1" and "b = 2".
    if (value != nullptr && indent > indentLevel) {
      value->emplace_back(content);
      continue;
    }
    indentLevel = indent;

    if (const auto name = headerName(content)) {
      // DEFAULT never enters `sections`, so its header may appear more than once and its keys add
      // up; a key repeated among them still throws.
      if (*name == "DEFAULT") {
        section = &defaults;
      } else {
        const auto [entry, added] = sections.try_emplace(std::string(*name));
        if (!added) {
          throw failure(lineNumber,
                        "duplicate section " + ini::singleQuoted(*name));
        }
        section = &entry->second;
      }
      sectionName = *name;
      // No value is open after a header, so an indented line right below it is read as a key line.
      value = nullptr;
      continue;
    }
    if (section == nullptr) {
      // With the mark in front, a first line "[General]" does not begin with "[" and so gets here;
      // the message names the real cause, which an editor may not show.
      if (lineNumber == 1 && content.starts_with(kByteOrderMark)) {
        throw failure(lineNumber,
                      "the file starts with a byte-order mark; save it "
                      "without one");
      }
      throw failure(lineNumber, "text before the first section header: " +
                                    ini::singleQuoted(content));
    }
    const std::size_t separator = content.find_first_of("=:");
    if (separator == std::string_view::npos) {
      // Like configparser, the value above stays open for indented lines.
      malformed(lineNumber,
                "neither a section header nor a key line "
                "(no '=' or ':'): " +
                    ini::singleQuoted(content));
      continue;
    }
    const std::string_view rawKey =
        ini::stripRight(content.substr(0, separator));
    if (rawKey.empty()) {
      malformed(lineNumber,
                "key line without a key: " + ini::singleQuoted(content));
      // Closes the value above, so that indented lines below this one are not added to it.
      value = nullptr;
      continue;
    }
    // Lowered before it is stored, so "Path" and "path" in one section are duplicates, and find,
    // which lowers its key too, meets the same form.
    const std::string key = ini::lowerAscii(rawKey);
    const auto [entry, added] = section->try_emplace(key);
    if (!added) {
      throw failure(lineNumber, "duplicate key " + ini::singleQuoted(key) +
                                    " in section " +
                                    ini::singleQuoted(sectionName));
    }
    entry->second.emplace_back(ini::strip(content.substr(separator + 1)));
    value = &entry->second;
  }

  if (firstMalformed) {
    if (malformedCount == 1) throw *firstMalformed;
    // The number given leaves out the line already described: three malformed lines end in "(and 2
    // more malformed lines)", two in "(and 1 more malformed line)".
    throw ConfigError(std::string(firstMalformed->what()) + " (and " +
                      std::to_string(malformedCount - 1) +
                      " more malformed line" + (malformedCount > 2 ? "s" : "") +
                      ")");
  }

  Configuration config;
  config.fileName_ = fileName;
  for (const auto& [key, valueLines] : defaults) {
    config.defaults_.emplace(key, joinValueLines(valueLines));
  }
  for (const auto& [name, keys] : sections) {
    // Creates the entry even when the header has no keys under it, so hasSection finds the section
    // and lookups in it can fall back to DEFAULT.
    Section& target = config.sections_[name];
    for (const auto& [key, valueLines] : keys) {
      target.emplace(key, joinValueLines(valueLines));
    }
  }
  return config;
}

}  // namespace pellmora
