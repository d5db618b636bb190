// The version of Pellmora, as the project's build files give it
// ("major.minor.patch").
#pragma once

namespace pellmora {

const char* pellmoraVersion();

}  // namespace pellmora
