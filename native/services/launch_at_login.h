#pragma once
// Starting the app when the user logs in: one file that names the executable,
// a launch agent on macOS, an XDG autostart entry on XDG desktops. "Enabled"
// means the file exists.
#include <filesystem>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "platform/result.h"
#include "services/desktop.h"

namespace vantly {

enum class LoginEntryKind { launch_agent, xdg_autostart };

// The launch agent's property list, exactly; no final line break.
std::string launch_agent_plist(std::string_view label, std::string_view program_path);

// The autostart entry, with Exec naming the program, quoted.
std::string autostart_desktop_entry(std::string_view label, std::string_view program_path);

// The canonical absolute path of `running_executable`, a path that names the
// running program (the composition root asks the system for one); fails when
// it is empty or cannot be resolved.
Result<std::string> resolve_program_path(const std::string& running_executable);

class LaunchAtLogin {
 public:
  // `entry_folder`: ~/Library/LaunchAgents or $XDG_CONFIG_HOME/autostart.
  LaunchAtLogin(LoginEntryKind kind, std::string label, std::string program_path,
                Result<std::filesystem::path> entry_folder);

  // True when the entry file exists, whatever it holds.
  bool is_enabled() const;
  // Writes the entry file (creating its folder, not the folder's parents).
  Status enable() const;
  // Deletes the entry file; succeeds when there is none.
  Status disable() const;

  Result<std::filesystem::path> entry_file() const;

 private:
  LoginEntryKind kind_;
  std::string label_;
  std::string program_path_;
  Result<std::filesystem::path> entry_folder_;
};

// The desktop's entry for the product, the program path resolved now, once;
// start-up fails when the executable's path cannot be resolved.
Result<LaunchAtLogin> make_launch_at_login(const AppConfig& config, Desktop desktop,
                                           const std::string& running_executable);

}  // namespace vantly
