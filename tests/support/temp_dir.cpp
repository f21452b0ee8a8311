/*
 * Creates a unique directory under the system temp path with mkdtemp and removes it recursively
 * when destroyed.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace thumbdeck::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "thumbdeck-test-XXXXXX").string();
  // path_ stays empty on failure.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace thumbdeck::testing
