#pragma once
// Every operation a page can call, program commands and
// `plugin:<service>|<operation>` alike, is one row of one table: its name, a
// plain function, the function's argument decoders and where it runs. To add
// an operation, write the function and add its row in commands.cpp; the
// capability table (shell/permissions.cpp) admits the host services.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "platform/host.h"
#include "platform/result.h"
#include "services/command_table.h"
#include "services/desktop.h"
#include "services/page_fetches.h"

namespace vantly {

class KeyStore;
class LaunchAtLogin;
class LocalBackend;
namespace updater {
class UpdaterService;
}

// What the commands need from the rest of the app, passed in by the shell.
// The path each window's last save dialog returned: the one file that
// window's page may write next, once. A page, whatever it was made to run,
// cannot name any other file.
class ChosenPaths {
 public:
  // What a window's save dialog answered; none (cancelled) leaves nothing to write.
  void remember(const std::string& label, const std::optional<std::string>& path);
  // True, once, when `path` is what the window's last save dialog returned.
  bool take(const std::string& label, const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> paths_;
};

struct CommandHost {
  std::function<void()> open_preferences;
  // Asks the shell to end the process with this code; returns at once, so the
  // page still gets its answer.
  std::function<void(int)> exit;
  // Ends the app and starts it again, after the answer.
  std::function<void()> restart;
  // What the popover page hands over before it may be let go, with when its
  // refresh timer next fires (wall-clock ms), and what a new page takes back.
  std::function<void(nlohmann::json state, std::optional<std::int64_t> wake_at_ms)> keep_popover_state;
  std::function<nlohmann::json()> take_popover_state;
  // Hides the popover unless it was shown again since the show numbered `shown`.
  std::function<void(std::uint64_t shown)> hide_popover_after_focus_loss;
  // Blocking; callable from a worker: the shell runs the dialog on the main thread.
  std::function<std::optional<std::string>(const platform::SaveDialogOptions&)> save_dialog;
  // Runs work on the worker pool.
  std::function<void(std::function<void()>)> spawn;
  // Raises `event` in the page of `target`, or in every page when there is
  // none; callable from any thread.
  std::function<void(std::optional<std::string> target, std::string event, nlohmann::json payload,
                     std::string source)>
      emit;
  // The windows, the opener and the save dialog (main thread).
  platform::Host* windows = nullptr;
  const AppConfig* config = nullptr;
  // The conventions for per-user files and the system's name, as the
  // composition root chose them.
  Desktop desktop = Desktop::xdg;
  // Where the API key is kept.
  std::shared_ptr<KeyStore> key_store;
  // Goals, streaks and the settings backup.
  LocalBackend* backend = nullptr;
  // The login item behind `plugin:autostart|*` (none: they fail).
  std::shared_ptr<const LaunchAtLogin> launch_at_login;
  std::shared_ptr<updater::UpdaterService> updater;
  // Where the pages' next file writes may go.
  std::shared_ptr<ChosenPaths> chosen_paths = std::make_shared<ChosenPaths>();
  // The pages' picture fetches, a few at a time.
  std::shared_ptr<PictureFetches> pictures = PictureFetches::make();
};

// Runs the command `name` and answers through `reply`: at once for the
// commands that run on the caller, from a worker for the others. Arguments
// are decoded before anything runs. False (and `reply` untouched) when the
// name is not in the table, so the shell can refuse it.
bool dispatch_command(const CommandHost& host, std::string_view name, const nlohmann::json& args, Reply reply,
                      std::string_view caller = "main");

// The program commands in the table (those without the "plugin:" prefix), in table order.
std::vector<std::string_view> command_names();

// Every name in the table, in table order.
std::vector<std::string_view> all_command_names();

// Host services the capability table admits that this platform does not
// offer: a page calling one is told so.
std::vector<std::string_view> services_not_offered();

}  // namespace vantly
