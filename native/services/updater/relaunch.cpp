/*
 * Starts the app again after an update and ends the current process. running_app records the
 * executable's path and arguments once, relaunch_target turns that path into the one to start, and
 * start_app spawns it with the same arguments and environment. relaunch_and_exit runs the last two
 * in turn and exits whether or not they succeed.
 */
#include "services/updater/relaunch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "services/record_log.h"
#include "services/system_io.h"
#include "services/updater/update_check.h"

extern char** environ;

namespace vantly::updater {
namespace fs = std::filesystem;

namespace {

RunningApp read_running_app() {
  RunningApp app;
  std::error_code error;
  app.executable = fs::read_symlink("/proc/self/exe", error);
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  bool first = true;
  // The kernel ends each argument with a zero byte, so empty arguments survive the split. The
  // first entry is the program name, which start_app supplies itself.
  while (std::getline(in, argument, '\0')) {
    if (!first) app.arguments.push_back(argument);
    first = false;
  }
  return app;
}

}  // namespace

// Read on the first call and then kept. /proc/self/exe follows the file when its folder is
// renamed, so that call has to come before an install moves the old bundle away.
const RunningApp& running_app() {
  static const RunningApp app = read_running_app();
  return app;
}

Result<std::string> bundle_executable_name(std::string_view plist) {
  constexpr std::string_view kKey = "<key>CFBundleExecutable</key>";
  auto key = plist.find(kKey);
  if (key == std::string_view::npos) return fail("Info.plist has no CFBundleExecutable");
  auto open = plist.find("<string>", key + kKey.size());
  // Only white space may stand between the key and its value.
  if (open == std::string_view::npos ||
      plist.substr(key + kKey.size(), open - key - kKey.size()).find_first_not_of(" \t\r\n") != std::string_view::npos) {
    return fail("Info.plist has no CFBundleExecutable value");
  }
  // 8 is the length of "<string>", so `start` is the first character of the name.
  auto start = open + 8;
  auto close = plist.find("</string>", start);
  if (close == std::string_view::npos) return fail("Info.plist has no CFBundleExecutable value");
  std::string name(plist.substr(start, close - start));
  // The name is appended to the executable's folder, so anything that could lead out of that
  // folder is refused.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return fail("Info.plist names no usable CFBundleExecutable");
  }
  return name;
}

// For a macOS bundle the name is read from Info.plist at this moment, so a new bundle may name its
// executable differently from the old one.
Result<fs::path> relaunch_target(const fs::path& executable, BundleLayout layout) {
  fs::path folder = executable.parent_path();
  bool in_bundle = layout == BundleLayout::macos_app && folder.filename() == "MacOS" &&
                   folder.parent_path().filename() == "Contents";
  if (!in_bundle) return executable;
  std::ifstream in(folder.parent_path() / "Info.plist", std::ios::binary);
  if (!in) return fail("cannot read " + (folder.parent_path() / "Info.plist").string());
  std::ostringstream text;
  text << in.rdbuf();
  auto name = bundle_executable_name(text.str());
  if (!name) return name.failure();
  return folder / *name;
}

Status start_app(const fs::path& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text{executable.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in `argv_text`, which must not grow from here on, since
  // growing could move them.
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session, so that the new app outlives this one's terminal group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // posix_spawn returns the error number itself, so errno is not consulted.
  int error = posix_spawn(&child, executable.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail("failed to start " + executable.string() + ": " + system_error_message(error));
  return ok();
}

// A failed restart is only logged: the process still exits, with status 0, and the app then stays
// closed.
void relaunch_and_exit(const RunningApp& app, BundleLayout layout) {
  auto target = relaunch_target(app.executable, layout);
  Status started = target ? start_app(*target, app.arguments) : Status(target.failure());
  if (!started) write_record(RecordLevel::error, kLogTarget, "failed to restart the app: " + started.error());
  std::exit(0);
}

}  // namespace vantly::updater
