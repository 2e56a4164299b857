#pragma once
#include "platform/gtk/layer.h"
// The Linux host: GTK 3 windows with WebKitGTK web views, a StatusNotifierItem
// (or a GtkStatusIcon where no item host runs), the app's own URI scheme and
// the page bridge.
#include <memory>
#include <string>

#include "platform/host.h"

namespace vantly::platform {

struct GtkHostOptions {
  // Test builds only: exports a D-Bus object that lets the app test run
  // scripts in the pages.
  bool automation = false;
  // Automation builds started with --automation: every view may be driven by
  // a WebKitWebDriver session, which learns the app's name and this version.
  bool webdriver = false;
  std::string version;
  // The pages' web process runs in the engine's sandbox (bubblewrap).
  bool web_sandbox = false;
};

// Fits the C allocator to an app that runs for weeks: called first, before
// the app starts any thread.
void settle_allocator();

// Connects to the display; fails when there is none.
Result<std::unique_ptr<Host>> make_gtk_host(HostSettings settings, GtkHostOptions options = {});

}  // namespace vantly::platform
