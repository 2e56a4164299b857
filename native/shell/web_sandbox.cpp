#include "shell/web_sandbox.h"

#include <unistd.h>

#include "services/command_line_tool.h"

namespace vantly {

std::optional<std::string> web_sandbox_problem(const WebSandboxTools& tools) {
  for (const std::string* tool : {&tools.bubblewrap, &tools.dbus_proxy}) {
    if (::access(tool->c_str(), X_OK) != 0) return *tool + " is not installed";
  }
  // The namespaces and mounts the engine asks for, tried once: in a container
  // without user namespaces they fail, and a web process started that way
  // would never come up.
  auto trial = run_tool(tools.bubblewrap, {"--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc",
                                           "/proc", "--dev", "/dev", "true"});
  if (!trial) return tools.bubblewrap + " could not start: " + trial.error();
  if (!trial->exited || trial->exit_code != 0) {
    return tools.bubblewrap + " could not make a sandbox" + (trial->err.empty() ? "" : ": " + trial->err);
  }
  return std::nullopt;
}

std::string web_sandbox_warning(const std::string& problem) {
  return "The web process runs without its sandbox: " + problem;
}

}  // namespace vantly
