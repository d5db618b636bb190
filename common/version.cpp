/*
 * Hands out the version text that the build defines as PELLMORA_VERSION.
 */
#include "common/version.h"

namespace pellmora {

const char* pellmoraVersion() { return PELLMORA_VERSION; }

}  // namespace pellmora
