/*
 * Decodes the pages' log and launch-at-login calls, checks their arguments and turns the outcome
 * into JSON or an error text. A log record goes on through the record door; an autostart command
 * goes to the launch-at-login functions.
 */
#include "services/page_services.h"

#include <string>

#include "services/launch_at_login.h"
#include "services/log_service.h"

namespace vantly {

using nlohmann::json;

namespace {

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
              std::string(reason));
}

Result<json> null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return json(nullptr);
}

}  // namespace

Result<json> log_from_page(std::string_view command, const json& args) {
  const json empty = json::object();
  // Arguments that are not an object are treated as an empty one, so they fail with the
  // missing-key error for "level".
  const json& given = args.is_object() ? args : empty;
  auto level_arg = given.find("level");
  if (level_arg == given.end()) {
    return invalid_args("level", command, "command " + std::string(command) + " missing required key level");
  }
  // Only JSON integers count: 3 is Info, while 3.0 and "3" are refused with the same error as 0 or
  // 6.
  std::optional<LogLevel> level = level_arg->is_number_integer() ? page_log_level(level_arg->get<int>()) : std::nullopt;
  if (!level) return invalid_args("level", command, "expected a level from 1 (trace) to 5 (error)");
  auto message = given.find("message");
  if (message == given.end()) {
    return invalid_args("message", command, "command " + std::string(command) + " missing required key message");
  }
  if (!message->is_string()) return invalid_args("message", command, "expected a string");
  std::optional<std::string> location;
  // The location is optional, and one that is not a string is ignored, not refused; the record
  // then goes under plain "webview".
  if (auto found = given.find("location"); found != given.end() && found->is_string()) {
    location = found->get<std::string>();
  }
  log_page_record(*level, message->get<std::string>(), location);
  return json(nullptr);
}

std::optional<Result<json>> autostart_call(std::string_view command) {
  if (command == "plugin:autostart|enable") return null_or_error(autostart_enable());
  if (command == "plugin:autostart|disable") return null_or_error(autostart_disable());
  if (command == "plugin:autostart|is_enabled") {
    auto enabled = autostart_is_enabled();
    if (!enabled) return Result<json>(Error{enabled.error()});
    return Result<json>(json(*enabled));
  }
  // None means the command is not one of these three, which the caller can tell apart from a
  // command that ran and failed.
  return std::nullopt;
}

}  // namespace vantly
