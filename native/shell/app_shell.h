#pragma once
#include "shell/layer.h"
// The running app on top of the host: its context, its bridge, and the few
// things both the bridge and the command table ask of it.
#include <functional>
#include <memory>

#include "platform/host.h"
#include "services/local_backend.h"
#include "shell/bridge.h"
#include "shell/context.h"
#include "shell/platform_services.h"
#include "shell/popover_window.h"
#include "shell/preferences_window.h"
#include "shell/setup.h"
#include "shell/status_item.h"

namespace vantly {

class AppShell {
 public:
  // `services`: what the composition root chose for this platform; tests
  // leave out what they do not drive.
  AppShell(platform::Host& host, const AppContext& context, SetupSteps steps, PlatformServices services = {});

  platform::Host& host() { return host_; }
  const AppContext& context() const { return context_; }
  Bridge& bridge() { return bridge_; }

  // Brings up the Preferences window, creating it when there is none.
  void open_preferences();
  // Shows the popover without a click on the item (a second start, a notice's action).
  void open_popover() { status_item_.open_popover(); }
  // A window asked to go away from outside the app.
  void dismiss(std::string_view label, platform::Dismissal why);
  // The host mapped or unmapped a window.
  void window_visibility_changed(std::string_view label, bool visible);
  // Tells the window's page; the popover's event also numbers its current show.
  void window_focus_changed(std::string_view label, bool focused);
  // Ends the app with `code` once the event loop has unwound.
  void exit(int code);
  // Ends the app and starts it again.
  void restart();
  bool restart_requested() const { return restart_requested_; }

  // What the app's origin answers for a request path.
  platform::PageResource serve(std::string_view path) const;

  // Creates the popover window and runs the event loop with the setup step;
  // returns the exit status.
  int run();

 private:
  platform::Host& host_;
  const AppContext& context_;
  SetupSteps steps_;
  Bridge bridge_;
  StatusItem status_item_;
  // Goals, streaks and the settings backup; opens its file on first use.
  LocalBackend local_backend_;
  PreferencesWindow preferences_;
  PopoverWindow popover_;
  bool restart_requested_ = false;
};

}  // namespace vantly
