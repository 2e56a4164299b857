/*
 * Runs the start-up steps in a fixed order and stops at the first failure, returning a complete
 * message for the caller to report. The popover window must already exist, because setup only
 * checks for it and dresses it. How the popover will be placed is recorded once the status item
 * has been created.
 */
#include "shell/setup.h"

#include "services/record_log.h"
#include "shell/popover.h"
#include "shell/status_item.h"

namespace vantly {

std::string setup_failure_message(std::string_view error) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

std::string missing_popover_message() {
  return "a required value is missing: the window \"" + std::string(popover_label) + "\" does not exist";
}

std::string placement_line(platform::Placement placement) {
  switch (placement) {
    case platform::Placement::layer_shell:
      return "Popover placement: layer-shell (Wayland layer surface at the panel's edge)";
    case platform::Placement::x11:
      break;
  }
  return "Popover placement: X11 window moved under the item";
}

Status setup(platform::Host& host, const SetupSteps& steps) {
  host.use_accessory_mode();
  // An empty step counts as nothing to do, not as a failure.
  if (steps.register_updater) {
    if (auto registered = steps.register_updater(); !registered) return fail(setup_failure_message(registered.error()));
  }
  // Without a status item step, the plain item from status_item_spec() is used, which has no menu.
  if (auto item = host.create_status_item(steps.status_item ? steps.status_item() : status_item_spec(host)); !item) {
    return fail(setup_failure_message(item.error()));
  }
  write_record(RecordLevel::info, tray_log_target, placement_line(host.placement()));
  if (!host.has_window(popover_label)) return fail(missing_popover_message());
  dress_new_window(host, popover_label, steps.push_accent);
  return ok();
}

}  // namespace vantly
