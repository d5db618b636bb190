// Splits a fuzzer's input into text fields at NUL bytes, so that one input
// can hold several independent strings (a missing field is empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pellmora::fuzz {

inline std::vector<std::string> fields(const std::uint8_t* data,
                                       std::size_t size, std::size_t count) {
  std::vector<std::string> result(count);
  std::size_t field = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && field + 1 < count) {
      ++field;
      continue;
    }
    result[field] += static_cast<char>(data[i]);
  }
  return result;
}

}  // namespace pellmora::fuzz
