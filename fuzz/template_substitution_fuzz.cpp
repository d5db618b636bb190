// The stack script template substitution on any template: it either gives
// the text or throws TemplateError pointing inside the template, and a
// template without dollar signs comes back unchanged.
// Input: outputPath's value NUL template.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/fuzz_input.h"
#include "stages/stack/template_substitution.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto input = pellmora::fuzz::fields(data, size, 2);
  const std::string& text = input[1];
  const std::map<std::string, std::string> values = {
      {"outputPath", input[0]},
      {"sourceFiles", "<Source value=\"$x\"/>"},
      {"batchLength", ""}};
  try {
    const std::string result =
        pellmora::substituteTemplate(text, values, "stack_template.xml");
    if (text.find('$') == std::string::npos && result != text) std::abort();
  } catch (const pellmora::TemplateError& error) {
    if (error.line < 1 || error.column < 1) std::abort();
    if (static_cast<std::size_t>(error.line) > text.size() + 1) std::abort();
  }
  return 0;
}
