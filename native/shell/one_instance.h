#pragma once
// One Vantly per session: a second start asks the running one to show the
// popover and ends, before it has touched the store, the tray or the updater.
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace vantly {

// The session-wide name the app holds while it runs.
struct InstanceName {
  // True when this process now holds the name, false when another does; an
  // error when there is no session bus to hold it on.
  std::function<Result<bool>()> claim;
  std::function<Status()> ask_running_to_show;
  // Waits a moment for the holder to let go (an app restarting after an update).
  std::function<void()> wait_for_release;
};

struct StartVerdict {
  std::optional<int> exit_status;  // none: this process is the app and starts
  std::string message;             // for standard error, when there is something to say
};

// Whether this process starts the app or, after asking the running one to
// show itself, ends.
StartVerdict settle_instance(const InstanceName& name);

}  // namespace vantly
