// Names as a file system may hold them, escaped for the run page: the text
// is valid UTF-8 with no markup character left bare, and a valid UTF-8 name
// without markup characters passes unchanged.
// Input: the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/markup_escape.h"
#include "common/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string escaped = pellmora::escapeHtml(name);
  if (!pellmora::validUtf8(escaped)) std::abort();
  if (escaped.find_first_of("<>\"") != std::string::npos) std::abort();
  for (std::size_t at = escaped.find('&'); at != std::string::npos;
       at = escaped.find('&', at + 1)) {
    const std::string_view rest = std::string_view(escaped).substr(at);
    if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") &&
        !rest.starts_with("&gt;") && !rest.starts_with("&quot;")) {
      std::abort();
    }
  }
  if (pellmora::validUtf8(name) &&
      name.find_first_of("&<>\"") == std::string::npos && escaped != name) {
    std::abort();
  }
  return 0;
}
