#include "shell/app_shell.h"

#include <cstdio>

#include "services/updater/relaunch.h"
#include "services/updater/updater_plugin.h"
#include "services/backend_commands.h"
#include "services/identity.h"
#include "shell/host_services.h"
#include "shell/popover.h"
#include "shell/preferences_window.h"

namespace vantly {

AppShell::AppShell(platform::Host& host, const AppContext& context, SetupSteps steps)
    : host_(host),
      context_(context),
      steps_(std::move(steps)),
      bridge_(host),
      local_backend_(local_backend_file(context.config.identifier), local_account_email(), [this] {
        // Both pages re-run their live queries, the sender's included.
        bridge_.emit(std::nullopt, "backend-changed", nlohmann::json::object(), "native");
      }) {
  add_host_services(*this);
  updater::add_updater_plugin(bridge_, host_,
                              std::make_shared<updater::UpdaterService>(updater::updater_settings(context_.config),
                                                                        updater::running_app().executable));
  // The two commands the shell itself answers until the full command table is installed.
  bridge_.set_program_commands([this](const platform::PageCall& call, platform::PageReply reply) {
    if (call.command == "open_preferences") {
      open_preferences();
      reply(nlohmann::json(nullptr));
      return true;
    }
    if (call.command == "quit_app") {
      reply(nlohmann::json(nullptr));
      exit(0);
      return true;
    }
    return dispatch_backend_command(local_backend_, call.command, call.args, reply);
  });
}

void AppShell::open_preferences() { vantly::open_preferences(host_, context_.config, steps_.push_accent); }

void AppShell::exit(int code) { host_.quit(code); }

void AppShell::restart() {
  restart_requested_ = true;
  host_.quit(0);
}

platform::PageResource AppShell::serve(std::string_view path) const {
  auto asset = lookup_asset(context_.assets, path, context_.csp);
  if (!asset) return {404, "text/plain", "not found", {}};
  platform::PageResource resource{200, asset->media_type, std::move(asset->bytes), {}};
  if (asset->csp) resource.headers.emplace_back("Content-Security-Policy", *asset->csp);
  return resource;
}

int AppShell::run() {
  if (auto created = host_.create_window(popover_window_spec(context_.config)); !created) {
    std::fprintf(stderr, "unable to build the application: %s\n", created.error().c_str());
    return 101;
  }
  return host_.run([this] {
    if (auto done = setup(host_, steps_); !done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      host_.quit(101);
    }
  });
}

}  // namespace vantly
