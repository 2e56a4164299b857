#include "shell/one_instance.h"

namespace vantly {

StartVerdict settle_instance(const InstanceName& name) {
  auto claimed = name.claim();
  // Without a session bus there is nobody to ask, and no second tray either.
  if (!claimed || *claimed) return {};
  auto asked = name.ask_running_to_show();
  if (asked) return {0, ""};
  // The holder did not answer: it may be ending (a restart into an update).
  if (name.wait_for_release) name.wait_for_release();
  auto again = name.claim();
  if (!again || *again) return {};
  return {1, "Vantly is already running but did not answer: " + asked.error()};
}

}  // namespace vantly
