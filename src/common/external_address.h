// Which addresses the app hands to the system's handler: web pages, mail and phone links.
// Never local files or other schemes, which could launch programs through the desktop.
#pragma once

#include <string_view>

namespace thumbdeck {

inline bool is_external_address(std::string_view address) {
  for (const std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (address.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

}  // namespace thumbdeck
