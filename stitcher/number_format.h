// Text form of the numbers the engine writes into its batch log.
#pragma once

#include <string>

namespace pellmora {

// The shortest decimal that reads back as `value`, always with a decimal
// point or an exponent: 24.0, -6.0, 0.0, 0.0001, 1e-05, 1e+16, 1.5e+20, nan,
// inf. Plain form for 1e-4 <= |value| < 1e16, exponent form otherwise. Does
// not depend on the C or C++ locale.
std::string shortestDecimal(double value);

}  // namespace pellmora
