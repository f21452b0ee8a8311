// Binding removal: the current configuration file with this program's optimized bindings taken
// out and everything else left in place. A binding goes only when it is exactly one of the rows
// of the tool's binding table and the file as it was before installation did not already hold
// it. Pure, like planning: no file is read or written here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "domain/profile_ids.h"

namespace thumbdeck {

// `current` is the file's present content; `preinstall` its content before installation, or
// nothing (or empty) when there was no file then. The result is not checked by parsing it again.
Result<std::string> remove_bindings(Profile profile, std::string_view current,
                                    std::optional<std::string_view> preinstall);

}  // namespace thumbdeck
