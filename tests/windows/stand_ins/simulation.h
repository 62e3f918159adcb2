// Where the test stand-ins of ActiveSync find the simulated handheld: the
// folder named by PELLUMBRA_SIMULATION holds its state file while it is
// plugged in (the POSIX build's simulated PC keeps the same file).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "simulated/simulated_handheld.h"

namespace pellumbra::stand_in {

inline std::optional<HandheldProfile> PluggedInHandheld() {
  const char* folder = std::getenv("PELLUMBRA_SIMULATION");
  if (!folder || !*folder) return std::nullopt;
  return AttachedHandheld(folder);
}

}  // namespace pellumbra::stand_in
