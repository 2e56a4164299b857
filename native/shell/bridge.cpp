/*
 * Routes page calls to the command table and carries native events into pages as scripts. handle()
 * puts names with the plugin prefix through the permission check and the rest through the origin
 * check, then dispatches both on commands_. emit() evaluates scripts on the main thread, so a call
 * from another thread posts itself there first.
 */
#include "shell/bridge.h"

#include "shell/permissions.h"

namespace vantly {

using nlohmann::json;

namespace {
constexpr std::string_view plugin_prefix = "plugin:";

std::string to_script_json(const json& value) {
  // Bytes that are not valid UTF-8 become U+FFFD; the library's default handler would throw
  // instead.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

// Takes the constructing thread as the main thread, so the bridge has to be made there.
Bridge::Bridge(platform::Host& host) : host_(host), main_thread_(std::this_thread::get_id()) {
  set_commands({});
}

void Bridge::set_commands(CommandHost commands) {
  if (!commands.windows) commands.windows = &host_;
  if (!commands.emit) {
    // Captures the bridge, so this sender must not be called after the bridge is gone.
    commands.emit = [this](std::optional<std::string> target, std::string event, json payload, std::string source) {
      emit(target ? std::optional<std::string_view>(*target) : std::nullopt, event, payload, source);
    };
  }
  commands_ = std::move(commands);
}

std::optional<std::string> permission_target(const json& args) {
  if (!args.is_object()) return std::nullopt;
  // "url" wins when both are strings; a value of another type is passed over.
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
    if (!admitted) return reply(admitted.failure());
    // False means that no command took the call, so a reply is still owed.
    if (dispatch_command(commands_, call.command, call.args, reply, call.label)) return;
    return reply(fail(call.command + " is not available in this build"));
  }
  // Pages from elsewhere get no bridge at all; this guards the table if one got through.
  if (!call.from_embedded_assets) return reply(fail(call.command + " not allowed on a page outside the application's own assets"));
  if (dispatch_command(commands_, call.command, call.args, reply, call.label)) return;
  reply(fail("command " + call.command + " not found"));
}

std::string event_script(std::string_view event, const json& payload, std::string_view source) {
  return "window.__vantly && window.__vantly.receive(" + to_script_json(std::string(event)) + ", " +
         to_script_json(payload) + ", " + to_script_json(std::string(source)) + ");";
}

void Bridge::emit(std::optional<std::string_view> target, std::string_view event, const json& payload,
                  std::string_view source) const {
  if (std::this_thread::get_id() != main_thread_) {
    // The views and the payload reference may be dead when the task runs, so it owns copies. On
    // the main thread the inner call passes the check above.
    host_.post([this, target = target ? std::optional<std::string>(*target) : std::nullopt, event = std::string(event),
                payload, source = std::string(source)] {
      emit(target ? std::optional<std::string_view>(*target) : std::nullopt, event, payload, source);
    });
    return;
  }
  const std::string script = event_script(event, payload, source);
  if (target) {
    (void)host_.evaluate_script(*target, script);
    return;
  }
  for (const auto& label : host_.window_labels()) (void)host_.evaluate_script(label, script);
}

}  // namespace vantly
