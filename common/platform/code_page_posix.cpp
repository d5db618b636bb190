/*
 * Takes the text as UTF-8 already, copying it without checking its bytes.
 */
#include "common/platform/code_page.h"

namespace pellmora::platform {

std::optional<std::string> fromSystemCodePage(std::string_view text) {
  return std::string(text);
}

std::string systemCodePageName() { return "UTF-8"; }

}  // namespace pellmora::platform
