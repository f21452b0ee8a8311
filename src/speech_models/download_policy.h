// Where a model download may go. Every address a download reaches, the first one and each
// redirect, is checked here before it is fetched: https on one of the catalogue's hosts (the
// publisher's), and nothing else. A catalogue that replaced the compiled-in one (tests) may also
// name loopback servers, over http or https; the compiled-in catalogue never reaches one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace thumbdeck::speech_models {

struct DownloadPolicy {
  std::vector<std::string> hosts;  // lower-case host names
  bool allows_loopback = false;
};

// Nothing when `url` may be fetched; otherwise a sentence saying why not.
Status check_address(const DownloadPolicy& policy, std::string_view url);

}  // namespace thumbdeck::speech_models
