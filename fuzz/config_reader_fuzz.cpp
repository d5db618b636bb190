// The configuration reader on any text: it either loads or throws
// ConfigError, and lookups on what it loaded either give a value or throw
// ConfigError. Input: section NUL key NUL file text.
#include <cstddef>
#include <cstdint>

#include "config/configuration.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto input = pellmora::fuzz::fields(data, size, 3);
  const std::string& section = input[0];
  const std::string& key = input[1];
  try {
    const auto config = pellmora::Configuration::parse(input[2], "config.ini");
    config.hasSection(section);
    try {
      config.get(section, key);
    } catch (const pellmora::ConfigError&) {
    }
    try {
      config.get(section, key, "fallback");
    } catch (const pellmora::ConfigError&) {
    }
    try {
      pellmora::coreCount(config);
    } catch (const pellmora::ConfigError&) {
    }
  } catch (const pellmora::ConfigError&) {
  }
  return 0;
}
