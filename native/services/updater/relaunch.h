#pragma once
// Starting the installed app again after an update.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "services/updater/update_platform.h"

namespace vantly::updater {

// The running executable and its arguments (without the program name), read
// at start-up: after an install, /proc/self/exe names the replaced file.
struct RunningApp {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
};

// This process, read once on the first call.
const RunningApp& running_app();

// What to start after an install: inside a macOS bundle the executable that
// the bundle's Info.plist names (CFBundleExecutable) in the same folder;
// otherwise the executable itself.
Result<std::filesystem::path> relaunch_target(const std::filesystem::path& executable, BundleLayout layout);

// The CFBundleExecutable value of an Info.plist's text.
Result<std::string> bundle_executable_name(std::string_view info_plist);

// Starts `executable` with `arguments`, detached from this process.
Status start_app(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// Starts the installed app with this process's arguments and exits with 0;
// a failure to start is logged, and the process still exits.
[[noreturn]] void relaunch_and_exit(const RunningApp& app, BundleLayout layout);

}  // namespace vantly::updater
