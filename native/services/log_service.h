#pragma once
// One log service for every record of the process, native or forwarded from
// a page: admitted records become one line each on standard output and in a
// size-limited file in the log folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "platform/result.h"
#include "services/desktop.h"
#include "services/record_log.h"

namespace vantly {

// The levels of the record door every native module writes through.
using LogLevel = RecordLevel;

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_word(LogLevel level);

// The level a page sends (1 trace .. 5 error); none outside that range.
std::optional<LogLevel> page_log_level(int level);

// "webview", or "webview:<location>" when the page named its caller.
std::string page_log_target(std::optional<std::string_view> location);

// Whether a record of this level and target is written at all.
bool is_log_record_admitted(LogLevel level, std::string_view target);

// "[2025-03-07][09:05:31][T][WARN] M\n", date and time in UTC; a carriage
// return or line feed in T or M is written as the two characters "\r" or "\n".
std::string format_log_line(LogLevel level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when);

// The largest the log file grows before it is deleted and started afresh.
inline constexpr std::uint64_t kLogFileLimit = 1'000'000;

// The log folder: ~/Library/Logs/<identifier> on macOS,
// $XDG_STATE_HOME/<identifier> (default ~/.local/state/...) on XDG desktops.
// Fails with "unknown path" when the home folder cannot be determined.
Result<std::filesystem::path> log_folder(const AppConfig& config, Desktop desktop);

// "<product name>.log".
std::string log_file_name(const AppConfig& config);

// The user's home folder; fails with "unknown path".
Result<std::filesystem::path> home_folder();

class LogService {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Output = std::function<void(std::string_view)>;

  // Creates the folder and opens (appending) the file; rotates at once when it
  // is already full. Fails with the system's text.
  static Result<std::unique_ptr<LogService>> open(const std::filesystem::path& folder, const std::string& file_name,
                                                  Output standard_output, Clock clock);
  ~LogService();
  LogService(const LogService&) = delete;
  LogService& operator=(const LogService&) = delete;

  // Writes the record if admitted; safe from any thread, lines never interleave.
  // Standard output always gets the line. When the file cannot take it (a
  // full disk), the failure is reported once on standard error, no part of
  // the line stays in the file, and the next record tries the file again.
  void write(LogLevel level, std::string_view target, std::string_view message);

  std::uint64_t file_size() const;

 private:
  LogService(std::filesystem::path file, int fd, std::uint64_t size, Output standard_output, Clock clock);
  bool rotate();
  void take_back(std::uint64_t written);
  void file_failed(int error);

  std::filesystem::path file_;
  int fd_;
  std::uint64_t size_;
  Output standard_output_;
  Clock clock_;
  // The file's last write failed; reported once until a write succeeds.
  bool file_failing_ = false;
  // Part of a line is in the file and could not be taken back.
  bool cut_line_open_ = false;
  mutable std::mutex mutex_;
};

// The process's log service: the desktop's log folder, "<product name>.log",
// lines to standard output as well. Start-up fails when this does.
Result<std::shared_ptr<LogService>> open_log_service(const AppConfig& config, Desktop desktop);

// Points the record door (`write_record`) at `service`, which the door keeps
// alive from then on: records may arrive from any thread up to exit.
void send_records_to(std::shared_ptr<LogService> service);

// A record forwarded from a page (the host's `plugin:log|log`), through the record door.
void log_page_record(LogLevel level, std::string_view message, std::optional<std::string_view> location);

}  // namespace vantly
