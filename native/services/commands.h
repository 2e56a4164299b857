#pragma once
// The program's own commands that pages invoke by name: a table of rows, each
// naming a plain function, its arguments in decoding order and where it runs.
// Argument decoding and result encoding happen here, in one place.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "services/log_export.h"

namespace vantly {

// What the commands need from the shell.
struct CommandHost {
  std::function<void()> open_preferences;
  // Asks the shell to end the process with this code; returns at once, so the
  // page still gets its answer.
  std::function<void(int)> exit;
  // Blocking; callable from a worker: the shell runs the dialog on the main thread.
  std::function<std::optional<std::string>(const platform::SaveDialogOptions&)> save_dialog;
  // Runs work on the worker pool.
  std::function<void(std::function<void()>)> spawn;
};

// Answers a page's call: a JSON value, or the bare error text it rejects with.
using Reply = std::function<void(vantly::Result<nlohmann::json>)>;

// Runs the command `name` and answers through `reply`: at once for the
// synchronous commands, from a worker for `export_logs`. False (and `reply`
// untouched) when the name is not in the table, so the shell can refuse it.
bool dispatch_command(const CommandHost& host, std::string_view name, const nlohmann::json& args, Reply reply);

// The names in the table, in table order.
std::vector<std::string_view> command_names();

class KeyStore;
// The key store the API-key commands use; by default the platform's.
void use_key_store(std::unique_ptr<KeyStore> store);

}  // namespace vantly
