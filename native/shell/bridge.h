#pragma once
#include "shell/layer.h"
// Where every page call lands: the host's own services
// (`plugin:<service>|<operation>`) after the permission check, program
// commands after the origin check, both on the one command table. Also the
// way native code raises events in pages.
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/host.h"
#include "services/commands.h"

namespace vantly {

class Bridge {
 public:
  explicit Bridge(platform::Host& host);

  // What the commands work with. The bridge fills in the windows and the
  // event sender when they are not given.
  void set_commands(CommandHost commands);

  void handle(const platform::PageCall& call, platform::PageReply reply) const;

  // Raises `event` in the page of `target`, or in every page when there is
  // none. Callable from any thread: from a worker it is handed to the main
  // thread, in order.
  void emit(std::optional<std::string_view> target, std::string_view event, const nlohmann::json& payload,
            std::string_view source) const;

 private:
  platform::Host& host_;
  std::thread::id main_thread_;
  CommandHost commands_;
};

// The script that hands one event to a page's bridge.
std::string event_script(std::string_view event, const nlohmann::json& payload, std::string_view source);

// The argument a scoped host service is checked against: `url` or `path`.
std::optional<std::string> permission_target(const nlohmann::json& args);

}  // namespace vantly
