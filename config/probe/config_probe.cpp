// Reads a JSON array of cases from standard input, each {"text": ...,
// "lookups": [[section, key] or [section, key, fallback], ...]}, loads each
// text as config.ini and writes a JSON array of answers to standard output:
// {"load": [ok, error], "lookups": [[ok, value or error], ...]}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "config/configuration.h"

namespace {

using nlohmann::json;

json answerLookup(const pellmora::Configuration& config, const json& lookup) {
  const auto section = lookup.at(0).get<std::string>();
  const auto key = lookup.at(1).get<std::string>();
  try {
    const std::string value =
        lookup.size() == 3
            ? config.get(section, key, lookup.at(2).get<std::string>())
            : config.get(section, key);
    return json::array({true, value});
  } catch (const pellmora::ConfigError& error) {
    return json::array({false, error.what()});
  }
}

json answerCase(const json& probeCase) {
  try {
    const auto config = pellmora::Configuration::parse(
        probeCase.at("text").get<std::string>(), "config.ini");
    json lookups = json::array();
    for (const json& lookup : probeCase.at("lookups")) {
      lookups.push_back(answerLookup(config, lookup));
    }
    return {{"load", json::array({true, ""})}, {"lookups", lookups}};
  } catch (const pellmora::ConfigError& error) {
    return {{"load", json::array({false, error.what()})},
            {"lookups", json::array()}};
  }
}

}  // namespace

int main() {
  const json cases = json::parse(std::cin);
  json answers = json::array();
  for (const json& probeCase : cases) answers.push_back(answerCase(probeCase));
  std::cout << answers.dump(-1, ' ', false, json::error_handler_t::replace)
            << '\n';
}
