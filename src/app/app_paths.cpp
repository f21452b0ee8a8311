/*
 * Resolves the per-user data and cache directories, each under kAppIdentifier. An XDG variable is
 * used when it is absolute; otherwise the fixed relative path is joined to HOME, or to USERPROFILE
 * as a fallback. Nothing is created here.
 */
#include "app/app_paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace thumbdeck {
namespace {

Result<std::filesystem::path> base_dir(const char* xdg_variable, const char* home_relative) {
  // Empty or relative XDG values are ignored and the home fallback is used.
  if (const char* xdg = std::getenv(xdg_variable); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  const char* home = std::getenv("HOME");
  // USERPROFILE is tried only when HOME is unset or empty.
  if (home == nullptr || home[0] == '\0') home = std::getenv("USERPROFILE");
  if (home == nullptr || home[0] == '\0') {
    return make_error("Could not locate the user home directory");
  }
  // A home that is not there is a mistake in the environment: nothing is created in its place.
  std::error_code error;
  // The error_code form makes a failed lookup report "not a directory" instead of throwing. An XDG
  // path is not checked this way.
  if (!std::filesystem::is_directory(home, error)) {
    return make_error("Could not locate the user home directory: " + std::string(home) +
                      " is not a directory");
  }
  return std::filesystem::path(home) / home_relative;
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
  TD_TRY_ASSIGN(const std::filesystem::path base, base_dir("XDG_DATA_HOME", ".local/share"));
  return base / kAppIdentifier;
}

Result<std::filesystem::path> app_cache_dir() {
  TD_TRY_ASSIGN(const std::filesystem::path base, base_dir("XDG_CACHE_HOME", ".cache"));
  return base / kAppIdentifier;
}

}  // namespace thumbdeck
