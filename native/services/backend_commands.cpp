/*
 * Turns a page's command name and JSON into one call on the local backend, and hands the result or
 * the argument error to reply before returning.
 */
#include "services/backend_commands.h"

#include <string>

namespace vantly {
namespace {

Result<nlohmann::json> call_function(LocalBackend& backend, std::string_view command, const nlohmann::json& args,
                                     bool mutation) {
  const auto invalid = [command](std::string_view key, std::string_view reason) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
                std::string(reason));
  };
  if (!args.is_object() || !args.contains("name")) return invalid("name", "missing required key name");
  if (!args["name"].is_string()) return invalid("name", "expected a string");
  // Only the presence of args is checked here, not its shape. The name is judged first, so
  // {"name": 5} is told that name must be a string, not that args is missing.
  if (!args.contains("args")) return invalid("args", "missing required key args");
  const auto& name = args["name"].get_ref<const std::string&>();
  return mutation ? backend.mutation(name, args["args"]) : backend.query(name, args["args"]);
}

}  // namespace

bool dispatch_backend_command(LocalBackend& backend, std::string_view command, const nlohmann::json& args,
                              const std::function<void(Result<nlohmann::json>)>& reply) {
  if (command == "get_identity") {
    reply(backend.get_identity());
  } else if (command == "backend_query") {
    reply(call_function(backend, command, args, false));
  } else if (command == "backend_mutation") {
    reply(call_function(backend, command, args, true));
  } else {
    return false;
  }
  return true;
}

}  // namespace vantly
