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

// The operating system's description of an error number with its number,
// e.g. "Permission denied (os error 13)".
std::string system_error_text(int error_number);

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode whitespace from UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

}  // namespace vantly
