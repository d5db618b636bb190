// Reads a JSON array of cases from standard input, each {"template": text,
// "values": {name: text}}, substitutes each template and writes a JSON
// array of results to standard output, one per case: {"text": result},
// {"invalid": [line, column]} or {"unknown": name}.
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "stages/stack/template_substitution.h"

namespace {

using nlohmann::json;

json substituted(const json& probeCase) {
  try {
    return {{"text",
             pellmora::substituteTemplate(
                 probeCase.at("template").get<std::string>(),
                 probeCase.at("values").get<std::map<std::string, std::string>>(),
                 "t")}};
  } catch (const pellmora::TemplateError& error) {
    if (!error.placeholder.empty()) return {{"unknown", error.placeholder}};
    return {{"invalid", json::array({error.line, error.column})}};
  }
}

}  // namespace

int main() {
  const json cases = json::parse(std::cin);
  json results = json::array();
  for (const json& probeCase : cases) results.push_back(substituted(probeCase));
  std::cout << results.dump(-1, ' ', false, json::error_handler_t::replace)
            << '\n';
}
