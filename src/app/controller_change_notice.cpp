/*
 * Sends the event for the first change and for any change kControllerBurstGap or more after the
 * previous one.
 */
#include "app/controller_change_notice.h"

namespace thumbdeck {

void ControllerChangeNotice::record_changed() {
  const auto now = now_();
  const bool starts_burst = !last_change_ || now - *last_change_ >= kControllerBurstGap;
  last_change_ = now;
  if (starts_burst) events_.emit(kControllerChangedEvent, Json::object());
}

}  // namespace thumbdeck
