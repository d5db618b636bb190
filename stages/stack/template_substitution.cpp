/*
 * Copies the template to the result in one pass from left to right: the plain text before each
 * dollar sign, then a literal dollar sign or the value looked up for the name. The index `copied`
 * marks where the unread template begins, and each search for the next dollar sign starts there. A
 * malformed dollar sign or an unknown name ends the pass through fail, which turns the byte offset
 * into a line and column and throws.
 */
#include "stages/stack/template_substitution.h"

#include <algorithm>

namespace pellmora {
namespace {

// Fixed ASCII ranges, so the locale has no say and a byte of a multi-byte UTF-8 character ends a
// name.
bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierChar(char c) {
  return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Length of the identifier starting at `at`, 0 when there is none.
std::size_t identifierLength(std::string_view text, std::size_t at) {
  // `at` equals the size when the dollar sign or "${" ends the text, so the bounds test must come
  // first.
  if (at >= text.size() || !isIdentifierStart(text[at])) return 0;
  std::size_t end = at + 1;
  while (end < text.size() && isIdentifierChar(text[end])) ++end;
  return end - at;
}

bool isUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

[[noreturn]] void fail(std::string_view text, std::size_t dollar,
                       const std::string& templateFile,
                       std::string placeholder) {
  const std::string_view before = text.substr(0, dollar);
  const std::size_t lineStart = before.rfind('\n') + 1;  // npos + 1 == 0
  const int line =
      1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  // Counts only bytes that begin a character: after two two-byte letters the dollar sign is at
  // byte offset 4 but in column 3.
  const int column = 1 + static_cast<int>(std::count_if(
                             before.begin() + lineStart, before.end(),
                             [](char c) { return !isUtf8Continuation(c); }));
  throw TemplateError(templateFile, line, column, std::move(placeholder));
}

std::string describe(const std::string& templateFile, int line, int column,
                     const std::string& placeholder) {
  std::string where = templateFile + ": line " + std::to_string(line) +
                      ", column " + std::to_string(column) + ": ";
  if (placeholder.empty()) {
    return where +
           "a dollar sign must be followed by $, a name or {name} "
           "(write $$ for a dollar sign)";
  }
  return where + "unknown placeholder $" + placeholder;
}

}  // namespace

// The base class is initialized first, so describe reads the parameter before the last initializer
// moves from it.
TemplateError::TemplateError(const std::string& templateFile, int line,
                             int column, std::string placeholder)
    : std::runtime_error(describe(templateFile, line, column, placeholder)),
      line(line),
      column(column),
      placeholder(std::move(placeholder)) {}

std::string substituteTemplate(std::string_view text,
                               const std::map<std::string, std::string>& values,
                               const std::string& templateFile) {
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos;
       dollar = text.find('$', copied)) {
    result.append(text.substr(copied, dollar - copied));
    const std::size_t next = dollar + 1;
    // Both dollar signs are consumed here, so "$$batchLength" gives "$batchLength" with the name
    // left as plain text.
    if (next < text.size() && text[next] == '$') {
      result += '$';
      copied = next + 1;
      continue;
    }
    const bool braced = next < text.size() && text[next] == '{';
    const std::size_t nameStart = braced ? next + 1 : next;
    const std::size_t length = identifierLength(text, nameStart);
    const std::size_t nameEnd = nameStart + length;
    // For "${batchLength" the name starts at 2 and has length 11, so nameEnd is 13, the size of
    // the text, and the missing brace is a fault.
    if (length == 0 ||
        (braced && (nameEnd >= text.size() || text[nameEnd] != '}'))) {
      fail(text, dollar, templateFile, "");
    }
    const std::string name(text.substr(nameStart, length));
    const auto value = values.find(name);
    if (value == values.end()) fail(text, dollar, templateFile, name);
    result += value->second;
    copied = braced ? nameEnd + 1 : nameEnd;
  }
  // `copied` may equal the size after a placeholder at the very end; substr then gives an empty
  // view instead of throwing.
  result.append(text.substr(copied));
  return result;
}

}  // namespace pellmora
