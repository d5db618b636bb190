/*
 * Maps each stage to its fixed name.
 */
#include "pipeline/stage.h"

#include <stdexcept>

namespace pellmora {

std::string stageName(Stage stage) {
  switch (stage) {
    case Stage::Scan:
      return "Scan";
    case Stage::Stack:
      return "Stack";
    case Stage::Stitch:
      return "Stitch";
    case Stage::Archive:
      return "Archive";
  }
  // Reached only when the value matches none of the enumerators.
  throw std::logic_error("unknown stage");
}

}  // namespace pellmora
