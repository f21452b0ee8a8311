// Shared by the fuzz targets: a failed property stops the run with its description.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace thumbdeck::fuzz {

inline void require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

inline void require_none(const std::optional<std::string>& failure) {
  if (failure) require(false, *failure);
}

}  // namespace thumbdeck::fuzz
