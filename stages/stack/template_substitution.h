// The stack script template's markup: "$$" gives "$", "$name" and "${name}"
// give the value of placeholder `name`; any other dollar sign and any unknown
// name is an error. One pass: inserted values are never searched again.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pellmora {

// A malformed dollar sign or an unknown placeholder in a template file. The
// message names the file and the position; `line` and `column` count from 1
// (the column in characters of UTF-8 text) and point at the dollar sign.
class TemplateError : public std::runtime_error {
 public:
  TemplateError(const std::string& templateFile, int line, int column,
                std::string placeholder);
  int line;
  int column;
  std::string placeholder;  // the unknown name; empty for a bad dollar sign
};

// `text` with every placeholder replaced by its value in `values`.
// Throws TemplateError, naming `templateFile`, at the first fault.
std::string substituteTemplate(std::string_view text,
                               const std::map<std::string, std::string>& values,
                               const std::string& templateFile);

}  // namespace pellmora
