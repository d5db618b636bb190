/*
 * Turns configuration text into UTF-8 by way of the platform layer, reporting failure as a
 * ConfigError.
 */
#include "config/system_code_page.h"

#include <optional>

#include "config/configuration.h"
#include "common/platform/code_page.h"

namespace pellmora {

std::string fromSystemCodePage(std::string_view text,
                               const std::string& fileName) {
  // Must come before the conversion: code page 1252, for one, would turn the mark into three
  // characters.
  if (text.starts_with("\xEF\xBB\xBF")) return std::string(text);
  std::optional<std::string> utf8 = platform::fromSystemCodePage(text);
  if (!utf8) {
    throw ConfigError(fileName + " is not text in the system's code page " +
                      platform::systemCodePageName());
  }
  return *std::move(utf8);
}

}  // namespace pellmora
