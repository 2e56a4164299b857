#pragma once
// Where every page call lands: program commands go to the command table, the
// host's own services (`plugin:<service>|<operation>`) to their handlers after
// the permission check. Also the way native code raises events in pages.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace vantly {

using PluginHandler = std::function<void(const platform::PageCall&, platform::PageReply)>;

// Offers a call to the program's command table; false when the table has no such command.
using ProgramCommands = std::function<bool(const platform::PageCall&, platform::PageReply)>;

class Bridge {
 public:
  explicit Bridge(platform::Host& host) : host_(host) {}

  // Adds (or replaces) the handler of one host service command.
  void add_plugin(std::string command, PluginHandler handler);
  void set_program_commands(ProgramCommands commands) { program_commands_ = std::move(commands); }

  void handle(const platform::PageCall& call, platform::PageReply reply) const;

  // Raises `event` in the page of `target`, or in every page when there is none.
  void emit(std::optional<std::string_view> target, std::string_view event, const nlohmann::json& payload,
            std::string_view source) const;

 private:
  platform::Host& host_;
  std::map<std::string, PluginHandler, std::less<>> plugins_;
  ProgramCommands program_commands_;
};

// The script that hands one event to a page's bridge.
std::string event_script(std::string_view event, const nlohmann::json& payload, std::string_view source);

// The argument a scoped host service is checked against: `url` or `path`.
std::optional<std::string> permission_target(const nlohmann::json& args);

}  // namespace vantly
