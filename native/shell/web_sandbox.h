#pragma once
#include "shell/layer.h"
// Whether the web engine's sandbox can hold the pages' web process here: it
// starts that process through bubblewrap, which needs its helpers installed
// and namespaces the kernel lets this user make.
#include <optional>
#include <string>

namespace vantly {

// The helpers the engine runs, at the paths it was built to look for them.
struct WebSandboxTools {
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string dbus_proxy = "/usr/bin/xdg-dbus-proxy";
};

// Why the sandbox cannot start here, or none when it can.
std::optional<std::string> web_sandbox_problem(const WebSandboxTools& tools = {});

// The Warn line of a start without the sandbox.
std::string web_sandbox_warning(const std::string& problem);

// The log target of that line.
inline constexpr const char* kWebSandboxLogTarget = "vantly::shell::web_sandbox";

}  // namespace vantly
