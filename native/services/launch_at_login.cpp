/*
 * Builds the text of a login entry and creates, checks or deletes the file that holds it.
 * make_launch_at_login resolves the program path, picks the entry kind and folder by desktop and
 * hands them to LaunchAtLogin, whose operations get the file's path from entry_file. An unknown
 * folder is carried along as a failed Result: construction still succeeds, enable and disable
 * report the failure, and is_enabled answers false. No enabled flag is kept in memory, so each
 * call asks the file system.
 */
#include "services/launch_at_login.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "services/log_service.h"
#include "services/system_io.h"

namespace vantly {
namespace {

// Escapes what matters in element text; quotes pass unchanged, so the result does not suit an
// attribute value. Working on one input character at a time keeps the added ampersands from being
// escaped again.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A desktop-entry string value: backslash and control characters escaped.
std::string desktop_entry_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// One Exec argument: double-quoted with ", `, $ and \ escaped, and % doubled
// so it is not read as a field code; then escaped as a string value.
std::string desktop_entry_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The two escapings stack and their order matters: a $ in the path becomes \$ in the loop and
  // \\$ here, and a single backslash ends up as four. A reader undoes the string escaping first,
  // then the quoting.
  return desktop_entry_string(quoted);
}

Result<std::filesystem::path> entry_folder(Desktop desktop) {
  if (desktop == Desktop::macos) {
    auto home = home_folder();
    if (!home) return home;
    return *home / "Library" / "LaunchAgents";
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to ~/.config; a relative one would make the
  // folder depend on the working directory.
  if (config && *config == '/') return std::filesystem::path(config) / "autostart";
  auto home = home_folder();
  if (!home) return home;
  return *home / ".config" / "autostart";
}

}  // namespace

// The path is the only element of the ProgramArguments array, so spaces in it need no quoting,
// just the XML escaping.
std::string launch_agent_plist(std::string_view label, std::string_view program_path) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "  <dict>\n"
         "  <key>Label</key>\n"
         "  <string>" +
         xml_text(label) +
         "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array><string>" +
         xml_text(program_path) +
         "</string></array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "  </dict>\n"
         "</plist>";
}

// The label is only escaped as a string, while the path is also quoted, so that "/opt/My App/app"
// stays one argument instead of splitting at the space.
std::string autostart_desktop_entry(std::string_view label, std::string_view program_path) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         desktop_entry_string(label) +
         "\n"
         "Exec=" +
         desktop_entry_exec_argument(program_path) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<std::string> resolve_program_path(const std::string& running_executable) {
  if (running_executable.empty()) return fail("the executable's path is unknown");
  char resolved[PATH_MAX];
  // realpath needs a buffer of PATH_MAX bytes and an existing file. It follows symbolic links and
  // resolves a relative path against the current directory, so the result stays valid if that
  // directory changes later.
  if (!realpath(running_executable.c_str(), resolved)) return fail(system_error_text(errno));
  return std::string(resolved);
}

LaunchAtLogin::LaunchAtLogin(LoginEntryKind kind, std::string label, std::string program_path,
                             Result<std::filesystem::path> entry_folder)
    : kind_(kind),
      label_(std::move(label)),
      program_path_(std::move(program_path)),
      entry_folder_(std::move(entry_folder)) {}

Result<std::filesystem::path> LaunchAtLogin::entry_file() const {
  if (!entry_folder_) return entry_folder_;
  // The label is also the file name. After a change of label, an entry written under the old one
  // is no longer found or deleted here.
  std::string name = label_ + (kind_ == LoginEntryKind::launch_agent ? ".plist" : ".desktop");
  return *entry_folder_ / name;
}

bool LaunchAtLogin::is_enabled() const {
  auto file = entry_file();
  struct stat info {};
  return file && ::stat(file->c_str(), &info) == 0;
}

Status LaunchAtLogin::enable() const {
  struct stat info {};
  // Tested at each enable, because the program can be moved or deleted after its path was
  // resolved. An empty path already fails here, as stat rejects it.
  if (::stat(program_path_.c_str(), &info) != 0) return fail("app path doesn't exist: " + program_path_);
  if (program_path_.empty() || program_path_.front() != '/') {
    return fail("app path is not absolute: " + program_path_);
  }
  auto file = entry_file();
  if (!file) return file.failure();
  if (::stat(entry_folder_->c_str(), &info) != 0) {
    // EEXIST is accepted because something else may create the folder between the stat and the
    // mkdir. The process's umask narrows the mode.
    if (::mkdir(entry_folder_->c_str(), 0777) != 0 && errno != EEXIST) return fail(system_error_text(errno));
  }
  std::string content = kind_ == LoginEntryKind::launch_agent ? launch_agent_plist(label_, program_path_)
                                                              : autostart_desktop_entry(label_, program_path_);
  if (int error = write_whole_file(*file, content)) return fail(system_error_text(error));
  return ok();
}

Status LaunchAtLogin::disable() const {
  auto file = entry_file();
  if (!file) return file.failure();
  struct stat info {};
  if (::stat(file->c_str(), &info) != 0) return ok();
  if (::unlink(file->c_str()) != 0) return fail(system_error_text(errno));
  return ok();
}

Result<LaunchAtLogin> make_launch_at_login(const AppConfig& config, Desktop desktop,
                                           const std::string& running_executable) {
  auto program = resolve_program_path(running_executable);
  if (!program) return program.failure();
  // This choice must agree with entry_folder, which likewise treats each desktop other than macOS
  // as an XDG one.
  auto kind = desktop == Desktop::macos ? LoginEntryKind::launch_agent : LoginEntryKind::xdg_autostart;
  return LaunchAtLogin(kind, config.product_name, *program, entry_folder(desktop));
}

}  // namespace vantly
