#pragma once
// Running a system command-line tool the way every native service does: by
// bare name through the search path, with both output streams collected and
// decoded as UTF-8 with replacement, then trimmed.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vantly {

struct ToolOutcome {
  bool exited = false;  // false: killed by a signal
  int exit_code = -1;   // meaningful only when exited
  std::string out;      // decoded and trimmed
  std::string err;      // decoded and trimmed
};

struct ToolInput {
  // Written to the tool's standard input, which is then closed; empty means
  // the tool sees end of input at once.
  std::string_view text;
  // Starts the tool in a session of its own, without a controlling terminal,
  // so that a password prompt reads standard input instead of the terminal.
  bool without_terminal = false;
};

// Runs `name` with `args` and waits for it to exit. Fails with the system's
// start-failure text ("No such file or directory (os error 2)").
Result<ToolOutcome> run_tool(std::string_view name, const std::vector<std::string>& args, ToolInput input = {});

}  // namespace vantly
