#include "shell/bridge.h"

#include "shell/permissions.h"

namespace vantly {

using nlohmann::json;

namespace {
constexpr std::string_view plugin_prefix = "plugin:";

std::string to_script_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

void Bridge::add_plugin(std::string command, PluginHandler handler) {
  plugins_.insert_or_assign(std::move(command), std::move(handler));
}

std::optional<std::string> permission_target(const json& args) {
  if (!args.is_object()) return std::nullopt;
  for (const char* key : {"url", "path"}) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

void Bridge::handle(const platform::PageCall& call, platform::PageReply reply) const {
  if (call.command.starts_with(plugin_prefix)) {
    const auto target = permission_target(call.args);
    auto admitted = check_permission({call.command, call.label, call.from_embedded_assets,
                                      target ? std::optional<std::string_view>(*target) : std::nullopt});
    if (!admitted) return reply(Error{admitted.error()});
    auto it = plugins_.find(call.command);
    if (it == plugins_.end()) return reply(fail(call.command + " is not available in this build"));
    return it->second(call, std::move(reply));
  }
  // Pages from elsewhere get no bridge at all; this guards the table if one got through.
  if (!call.from_embedded_assets) return reply(fail(call.command + " not allowed on a page outside the application's own assets"));
  if (program_commands_ && program_commands_(call, reply)) return;
  reply(fail("command " + call.command + " not found"));
}

std::string event_script(std::string_view event, const json& payload, std::string_view source) {
  return "window.__vantly && window.__vantly.receive(" + to_script_json(std::string(event)) + ", " +
         to_script_json(payload) + ", " + to_script_json(std::string(source)) + ");";
}

void Bridge::emit(std::optional<std::string_view> target, std::string_view event, const json& payload,
                  std::string_view source) const {
  const std::string script = event_script(event, payload, source);
  if (target) {
    (void)host_.evaluate_script(*target, script);
    return;
  }
  for (const auto& label : host_.window_labels()) (void)host_.evaluate_script(label, script);
}

}  // namespace vantly
