#include "shell/app_shell.h"

#include <cstdio>
#include <future>
#include <memory>

#include "services/commands.h"
#include "services/identity.h"
#include "services/key_store.h"
#include "services/record_log.h"
#include "services/updater/relaunch.h"
#include "services/updater/updater_service.h"
#include "shell/popover.h"
#include "shell/preferences_window.h"

namespace vantly {

AppShell::AppShell(platform::Host& host, const AppContext& context, SetupSteps steps, PlatformServices services)
    : host_(host),
      context_(context),
      steps_(std::move(steps)),
      bridge_(host),
      status_item_(host, TrayActions{
                             .open_preferences = [this] { open_preferences(); },
                             // The popover page refreshes on this event as on its own refresh button;
                             // a page made again refreshes as it starts.
                             .refresh_all =
                                 [this] {
                                   if (popover_.released()) {
                                     (void)popover_.ensure();
                                     return;
                                   }
                                   bridge_.emit(popover_label, "startups-changed", nlohmann::json::object(), "native");
                                 },
                             .check_for_updates =
                                 [this] {
                                   open_preferences();
                                   bridge_.emit(preferences_label, "check-for-updates", nlohmann::json::object(),
                                                "native");
                                 },
                             // The popover page keeps the setting and sends the figure back with it.
                             .hide_figures =
                                 [this](bool hidden) {
                                   if (popover_.hold({"hide-figures-requested", hidden, "native"})) return;
                                   bridge_.emit(popover_label, "hide-figures-requested", hidden, "native");
                                 },
                             // Posted, so that the menu's own answer goes out before the loop ends.
                             .quit = [this] { host_.post([this] { exit(0); }); },
                             .before_popover = [this] { (void)popover_.ensure(); },
                         }),
      local_backend_(
          local_backend_file(context.config.identifier), local_account_email(),
          [this] {
            // Both pages re-run their live queries, the sender's included.
            bridge_.emit(std::nullopt, "backend-changed", nlohmann::json::object(), "native");
          },
          system_clock_ms, services.key_store),
      // Preferences' page leaves part of what it used in the web process it
      // shares with the popover's, for as long as that process runs (measured,
      // about 3 MB after the first page and some tens of KB after each later
      // one): once it has gone, a hidden popover page is made again in a new
      // process, and the old one ends with it.
      preferences_(host, context.config, steps_.push_accent, preferences_release_delay, [this] { popover_.renew(); }),
      popover_(host, context.config, steps_.push_accent, popover_release_delay_for(context.config)) {
  if (!steps_.status_item) steps_.status_item = [this] { return status_item_.spec(); };
  auto update_settings = updater::updater_settings(context_.config, services.desktop);
  // An update install that a kill or power cut stopped part-way is undone or
  // cleaned up before anything else runs.
  auto recovered = updater::recover_interrupted_install(updater::running_app().executable,
                                                        update_settings.platform.layout, update_settings.bundle_marker);
  if (!recovered || *recovered) {
    write_record(RecordLevel::warn, updater::kLogTarget, recovered ? **recovered : recovered.error());
  }
  bridge_.set_commands(CommandHost{
      .open_preferences = [this] { open_preferences(); },
      // Posted, so that the page's answer goes out before the loop ends.
      .exit = [this](int code) { host_.post([this, code] { exit(code); }); },
      .restart = [this] { host_.post([this] { restart(); }); },
      .keep_popover_state = [this](nlohmann::json state,
                                   std::optional<std::int64_t> wake_at) { popover_.keep_state(std::move(state), wake_at); },
      .take_popover_state = [this] { return popover_.take_state(); },
      .hide_popover_after_focus_loss = [this](std::uint64_t shown) { (void)popover_.hide_after_focus_loss(shown); },
      // Called from a worker: the dialog runs on the main thread while the worker waits.
      .save_dialog =
          [this](const platform::SaveDialogOptions& options) {
            auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
            auto answer = chosen->get_future();
            host_.post([this, options, chosen] {
              host_.save_dialog(options, [chosen](std::optional<std::string> path) { chosen->set_value(std::move(path)); });
            });
            return answer.get();
          },
      .spawn = [this](std::function<void()> work) { host_.spawn(std::move(work)); },
      // The bridge fills in its own.
      .emit = nullptr,
      .windows = nullptr,
      .config = &context_.config,
      .desktop = services.desktop,
      .key_store = std::move(services.key_store),
      .backend = &local_backend_,
      .launch_at_login = std::move(services.launch_at_login),
      .updater = std::make_shared<updater::UpdaterService>(std::move(update_settings), updater::running_app().executable),
  });
}

void AppShell::open_preferences() { preferences_.open(); }

void AppShell::window_visibility_changed(std::string_view label, bool visible) {
  if (label == preferences_label) preferences_.visibility_changed(visible);
  if (label == popover_label) popover_.visibility_changed(visible);
}

// The popover's payload, such as {"focused": false, "shown": 3}, carries the number that
// hide_popover_after_focus_loss takes back, which ties a hide request to one show.
void AppShell::window_focus_changed(std::string_view label, bool focused) {
  nlohmann::json payload{{"focused", focused}};
  if (label == popover_label) payload["shown"] = popover_.shows();
  bridge_.emit(label, "window-focus", payload, label);
}

void AppShell::dismiss(std::string_view label, platform::Dismissal why) { dismiss_window(host_, label, why); }

void AppShell::exit(int code) { host_.quit(code); }

// Quits with 0 like an ordinary exit, so the flag is what tells the two apart; it is set first so
// that it holds once the loop ends.
void AppShell::restart() {
  restart_requested_ = true;
  host_.quit(0);
}

platform::PageResource AppShell::serve(std::string_view path) const {
  auto asset = lookup_asset(context_.assets, path, context_.csp);
  // Also the answer when a matching entry cannot be decompressed, as lookup_asset returns nothing
  // in both cases.
  if (!asset) return {404, "text/plain", "not found", {}};
  platform::PageResource resource{200, asset->media_type, std::move(asset->bytes), {}};
  if (asset->csp) resource.headers.emplace_back("Content-Security-Policy", *asset->csp);
  return resource;
}

// Status 101 marks both start-up failures: no popover window, where the loop is not entered at
// all, and a failed setup, where the loop already runs and has to be told to quit.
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
