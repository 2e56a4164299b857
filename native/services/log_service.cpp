/*
 * Turns records into single stamped lines, echoes them to standard output and keeps them in a
 * size-limited file. A record arrives through the sink that send_records_to installs, passes the
 * admission test, is formatted, and is then written under one mutex, which guards the descriptor,
 * the byte count and the two failure flags. The same write path rotates a full file, reopens one
 * that was lost and repairs a half-written line. Failures of the logging itself go straight to
 * standard error, because the record door would re-enter the service while its mutex is held.
 */
#include "services/log_service.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "services/system_io.h"

namespace vantly {
namespace {

constexpr std::string_view kUnknownPath = "unknown path";
constexpr std::string_view kPageTarget = "webview";
// Records of targets with this anywhere are the shell services' own and are
// kept at Info.
constexpr std::string_view kServiceTargetMark = "plugin";

// Writes all of `text` to `fd`; the error number of a failure, else 0.
int write_all(int fd, std::string_view text, std::uint64_t* written = nullptr) {
  // ::write may take only part of the text, so the loop drops what was taken and goes on; an
  // interrupted call is retried. `written` is added to, not reset, and after a failure still tells
  // how many bytes went out, which take_back depends on.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written) *written += n;
    text.remove_prefix(n);
  }
  return 0;
}

int open_for_append(const std::filesystem::path& file) {
  // O_APPEND puts each write at the file's current end, which stays right after take_back has
  // shortened the file.
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void report_logging_failure(const std::string& details) {
  std::string text = "Error performing logging. " + details + "\n";
  write_all(STDERR_FILENO, text);
}

}  // namespace

std::string_view log_level_word(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "ERROR";
    case LogLevel::warn: return "WARN";
    case LogLevel::info: return "INFO";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::trace: return "TRACE";
  }
  return "INFO";
}

// A page's numbers grow with severity, while the native levels compare the other way round (error
// lowest), so they are mapped one by one and not cast.
std::optional<LogLevel> page_log_level(int level) {
  switch (level) {
    case 1: return LogLevel::trace;
    case 2: return LogLevel::debug;
    case 3: return LogLevel::info;
    case 4: return LogLevel::warn;
    case 5: return LogLevel::error;
    default: return std::nullopt;
  }
}

std::string page_log_target(std::optional<std::string_view> location) {
  std::string target(kPageTarget);
  if (location) target.append(":").append(*location);
  return target;
}

bool is_log_record_admitted(LogLevel level, std::string_view target) {
  // Depends on the levels' order from error up to trace. A Warn from "webview" is kept and an Info
  // from it dropped; a Debug is dropped even when its target contains "plugin".
  if (level > LogLevel::info) return false;
  return level <= LogLevel::warn || target.find(kServiceTargetMark) != std::string_view::npos;
}

namespace {
void append_on_one_line(std::string& line, std::string_view text) {
  for (char c : text) {
    if (c == '\n') line.append("\\n");
    else if (c == '\r') line.append("\\r");
    else line.push_back(c);
  }
}
}  // namespace

std::string format_log_line(LogLevel level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[64];
  // tm counts years from 1900 and months from 0: March 2025 is held as 125 and 2 and printed as
  // 2025-03.
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line(stamp);
  // Messages and page locations carry text from the network and from pages:
  // a line break in them would start a line that looks like a record of its own.
  append_on_one_line(line, target);
  line.append("][").append(log_level_word(level)).append("] ");
  append_on_one_line(line, message);
  line.append("\n");
  return line;
}

Result<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the user database.
  if (home && *home) return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are tested. The
  // strings of `entry` lie in `buffer`; the path copies the folder out before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return fail(std::string(kUnknownPath));
}

Result<std::filesystem::path> log_folder(const AppConfig& config, Desktop desktop) {
  if (desktop == Desktop::macos) {
    auto home = home_folder();
    if (!home) return home;
    return *home / "Library" / "Logs" / config.identifier;
  }
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative or empty XDG_STATE_HOME is ignored, as a relative one would make the log's place
  // depend on the working directory.
  if (state && *state == '/') return std::filesystem::path(state) / config.identifier;
  auto home = home_folder();
  if (!home) return home;
  return *home / ".local" / "state" / config.identifier;
}

std::string log_file_name(const AppConfig& config) { return config.product_name + ".log"; }

// --- the service -------------------------------------------------------------

LogService::LogService(std::filesystem::path file, int fd, std::uint64_t size, Output standard_output, Clock clock)
    : file_(std::move(file)),
      fd_(fd),
      size_(size),
      standard_output_(std::move(standard_output)),
      clock_(std::move(clock)) {}

LogService::~LogService() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<LogService>> LogService::open(const std::filesystem::path& folder,
                                                     const std::string& file_name, Output standard_output,
                                                     Clock clock) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(system_error_text(error.value()));
  auto file = folder / file_name;
  int fd = open_for_append(file);
  if (fd < 0) return fail(system_error_text(errno));
  // The file may hold lines of earlier runs; its present size is where the count towards the limit
  // starts.
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // Kept aside because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return fail(system_error_text(e));
  }
  // From here the service owns the descriptor, and its destructor closes it on the failure path
  // below. The constructor is private, so make_unique cannot be used.
  std::unique_ptr<LogService> service(new LogService(file, fd, static_cast<std::uint64_t>(info.st_size),
                                                     std::move(standard_output), std::move(clock)));
  if (service->size_ >= kLogFileLimit && !service->rotate()) {
    return fail(system_error_text(errno));
  }
  return service;
}

// Deletes the file and opens an empty one under the same name. Callers hold the mutex, except
// open, whose service nobody else has yet. On false, errno is that of the failed unlink or open,
// and fd_ stays -1, so that nothing uses or closes the old descriptor again.
bool LogService::rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  cut_line_open_ = false;
  // A file somebody has already deleted is no failure; it only needs creating.
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return false;
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void LogService::write(LogLevel level, std::string_view target, std::string_view message) {
  if (!is_log_record_admitted(level, target)) return;
  std::string line = format_log_line(level, target, message, clock_());
  // Held through both outputs, so lines come in the same order in each. The mutex is not
  // recursive: the output callback must not write a record itself.
  std::lock_guard lock(mutex_);
  standard_output_(line);
  // Rotates before a line that would pass the limit: 999,950 bytes plus a line of 60 starts a new
  // file, 999,940 plus 60 still fits. With size_ at 0 there is no rotation, so a single line
  // longer than the limit is written whole.
  if (size_ > 0 && size_ + line.size() > kLogFileLimit && !rotate()) {
    report_logging_failure("Could not start a new log file: " + system_error_text(errno));
    return;
  }
  // A file that could not be reopened earlier gets another chance.
  if (fd_ < 0) {
    fd_ = open_for_append(file_);
    if (fd_ < 0) {
      file_failed(errno);
      return;
    }
  }
  // The end of a line that a failure cut short (see below) is written first.
  if (cut_line_open_) line.insert(0, "\n");
  // Counts the leading line break too, so taking back a failed write removes that as well;
  // cut_line_open_ then stays set and the next record adds it again.
  std::uint64_t written = 0;
  if (int e = write_all(fd_, line, &written)) {
    size_ += written;
    if (written > 0) take_back(written);
    file_failed(e);
    return;
  }
  size_ += written;
  cut_line_open_ = false;
  // Ends the outage, so that a later failure is reported anew.
  file_failing_ = false;
}

void LogService::take_back(std::uint64_t written) {
  // A full disk can take part of a line; the next line would be glued to it.
  // The part is cut off again (the file only ever grew by it at its end), or,
  // when that fails too, ended with a line break before the next line.
  struct stat info {};
  // The caller has already added `written` to size_, so a successful cut subtracts it again. With
  // 500 bytes in the file and 40 of a new line taken, the file stands at 540 and is cut back to
  // 500.
  if (::fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= written &&
      ::ftruncate(fd_, info.st_size - static_cast<off_t>(written)) == 0) {
    size_ = size_ >= written ? size_ - written : 0;
    return;
  }
  cut_line_open_ = true;
}

void LogService::file_failed(int error) {
  // Once per outage: a full disk would otherwise add a report for every record.
  if (!file_failing_) report_logging_failure(system_error_text(error));
  file_failing_ = true;
}

std::uint64_t LogService::file_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

// --- the process's service -------------------------------------------------------

namespace {

void write_standard_output(std::string_view line) {
  // EPIPE means that the reader of standard output has gone, which is passed over in silence.
  // Other errors are reported each time they occur, not once per outage as for the file.
  if (int e = write_all(STDOUT_FILENO, line); e != 0 && e != EPIPE) {
    report_logging_failure(system_error_text(e));
  }
}

}  // namespace

Result<std::shared_ptr<LogService>> open_log_service(const AppConfig& config, Desktop desktop) {
  auto folder = log_folder(config, desktop);
  if (!folder) return folder.failure();
  auto service = LogService::open(*folder, log_file_name(config), write_standard_output,
                                  [] { return std::chrono::system_clock::now(); });
  if (!service) return service.failure();
  // Shared ownership lets the record sink hold the service: a std::function must be copyable,
  // which a captured unique_ptr would prevent.
  return std::shared_ptr<LogService>(std::move(*service));
}

void send_records_to(std::shared_ptr<LogService> service) {
  set_record_sink([service = std::move(service)](LogLevel level, std::string_view target, std::string_view message) {
    service->write(level, target, message);
  });
}

void log_page_record(LogLevel level, std::string_view message, std::optional<std::string_view> location) {
  // Goes through the record door and not to a service directly, so a page's record also comes out,
  // on standard error, while no sink is set.
  write_record(level, page_log_target(location), message);
}

}  // namespace vantly
