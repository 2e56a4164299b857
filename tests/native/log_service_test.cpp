/*
 * Covers the log from the format of one line to the service that writes it to standard output and
 * a file. Pure functions for framing, page levels, admission and the folder's place are tested
 * directly; the service is opened on scratch folders with a fixed clock, so whole lines and byte
 * counts can be compared exactly. The rotation and concurrency tests depend on the fixed length of
 * the line frame. The last test uses the real clock and sends a record through the process-wide
 * sink.
 */
#include "services/log_service.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "scratch_folder.h"

namespace vantly {
namespace {

using vantly::testing::read_text;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;

using std::chrono::system_clock;

// 7 March 2025, 09:05:31 UTC.
const system_clock::time_point kFixedTime = system_clock::from_time_t(1741338331);

// The captured output is held by shared pointer so that the service's writer callback and the test
// see the same string, even after this struct is moved or returned.
struct OpenedService {
  std::unique_ptr<LogService> service;
  std::shared_ptr<std::string> standard_output = std::make_shared<std::string>();
};

OpenedService open_service(const std::filesystem::path& folder) {
  OpenedService opened;
  // A copy of the pointer goes into the callback; a reference to the local `opened` could dangle
  // once this function returns.
  auto out = opened.standard_output;
  auto service = LogService::open(
      folder, "Vantly.log", [out](std::string_view line) { out->append(line); }, [] { return kFixedTime; });
  // ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
  // and `service` stays null.
  EXPECT_TRUE(service.ok()) << (service.ok() ? "" : service.error());
  if (service.ok()) opened.service = std::move(*service);
  return opened;
}

TEST(LogLine, FramesARecordInUtc) {
  // The 999 added milliseconds must not show: the time is cut to whole seconds and stays 09:05:31
  // instead of rounding up to 32.
  EXPECT_EQ(format_log_line(LogLevel::warn, "T", "M", kFixedTime + std::chrono::milliseconds(999)),
            "[2025-03-07][09:05:31][T][WARN] M\n");
}

// A carriage return or line feed in the target or the message is written as a backslash and a
// letter, so a\nb takes four characters on one line. Text that imitates a new record then stays
// inside the line of the record that carried it.
TEST(LogLine, LineBreaksInARecordCannotStartAForgedLine) {
  struct Case {
    std::string target;
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"webview:f@app.js:1:2", "[Vantly] a\nb", "[2025-03-07][09:05:31][webview:f@app.js:1:2][ERROR] [Vantly] a\\nb\n"},
      {"T", "Image load failed for x\r\n[2025-03-07][09:05:31][vantly][ERROR] forged",
       "[2025-03-07][09:05:31][T][ERROR] Image load failed for x\\r\\n[2025-03-07][09:05:31][vantly][ERROR] forged\n"},
      {"webview:f\n[x]", "M\r", "[2025-03-07][09:05:31][webview:f\\n[x]][ERROR] M\\r\n"},
  };
  for (const auto& c : cases) {
    const std::string line = format_log_line(LogLevel::error, c.target, c.message, kFixedTime);
    EXPECT_EQ(line, c.line);
    // The first line break found must be the last character, which proves there is exactly one,
    // the terminator.
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << line;
  }
}

// Page levels run from 1 to 5; the neighbours 0 and 6 give no level rather than the nearest one. A
// location is joined to the target after a colon.
TEST(LogLine, PageRecordsMapLevelsAndLocations) {
  EXPECT_EQ(page_log_target(std::nullopt), "webview");
  EXPECT_EQ(page_log_target("logInfo@vantly://localhost/assets/app.js:10:5"),
            "webview:logInfo@vantly://localhost/assets/app.js:10:5");
  const std::pair<int, std::optional<LogLevel>> levels[] = {
      {0, std::nullopt},       {1, LogLevel::trace}, {2, LogLevel::debug}, {3, LogLevel::info},
      {4, LogLevel::warn},     {5, LogLevel::error}, {6, std::nullopt},
  };
  for (auto [wire, level] : levels) EXPECT_EQ(page_log_level(wire), level) << wire;
}

// Error and warn pass for the targets tried here. Info depends on the target: plugin:updater and
// vantly::host::plugin_http pass, while the page and vantly::services are refused. Debug and trace
// are refused even for a target whose info passes.
TEST(LogAdmission, InfoOnlyFromServiceTargetsWarnAndErrorFromEverywhere) {
  struct Case {
    LogLevel level;
    std::string target;
    bool admitted;
  };
  const Case cases[] = {
      {LogLevel::error, "webview", true},
      {LogLevel::warn, "vantly::services", true},
      {LogLevel::info, "webview:f@x.js:1:1", false},
      {LogLevel::info, "vantly::services", false},
      {LogLevel::info, "plugin:updater", true},
      {LogLevel::info, "vantly::host::plugin_http", true},
      {LogLevel::debug, "plugin:updater", false},
      {LogLevel::trace, "plugin:updater", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_log_record_admitted(c.level, c.target), c.admitted)
        << c.target << " " << log_level_word(c.level);
  }
}

TEST(LogService, WritesAdmittedRecordsToStandardOutputAndTheFile) {
  ScratchFolder home;
  auto folder = home / "state/com.pellam.vantly";  // created with its parents
  auto opened = open_service(folder);
  opened.service->write(LogLevel::info, "webview", "dropped");
  opened.service->write(LogLevel::warn, "webview", "[Vantly] kept");
  const std::string line = "[2025-03-07][09:05:31][webview][WARN] [Vantly] kept\n";
  // Comparing the whole output, not searching it, also proves that the info record was dropped
  // from both places.
  EXPECT_EQ(*opened.standard_output, line);
  EXPECT_EQ(read_text(folder / "Vantly.log"), line);
}

TEST(LogService, AppendsToAnExistingFile) {
  ScratchFolder folder;
  write_text(folder / "Vantly.log", "earlier\n");
  auto opened = open_service(folder.path());
  // The count starts from the bytes already on disk, here seven letters and a line feed. Starting
  // from zero would let the file grow past its limit before it rotates.
  EXPECT_EQ(opened.service->file_size(), 8u);
  opened.service->write(LogLevel::error, "T", "M");
  EXPECT_EQ(read_text(folder / "Vantly.log"), "earlier\n[2025-03-07][09:05:31][T][ERROR] M\n");
}

// Lines of "[2025-03-07][09:05:31][T][WARN] " + message: 32 bytes of frame.
std::string message_for_line_of(size_t bytes) { return std::string(bytes - 33, 'x'); }

// The limit is 1,000,000 bytes, checked before the write, and rotation discards the old content
// instead of keeping a second file. Each block ends its service before the file is prepared again,
// so the next one must take its size from disk.
TEST(LogService, RotatesBeforeARecordThatWouldPassTheLimit) {
  ScratchFolder folder;
  const auto file = folder / "Vantly.log";

  // 999,990 bytes plus a 40-byte record: deleted first, the record starts the new file.
  write_text(file, std::string(999'990, 'a'));
  {
    auto opened = open_service(folder.path());
    // The frame is 32 bytes, the message 7 and the line feed 1. 999,990 + 40 = 1,000,030 would
    // pass the limit.
    opened.service->write(LogLevel::warn, "T", message_for_line_of(40));
    EXPECT_EQ(std::filesystem::file_size(file), 40u);
    // The counter has to restart together with the file, or every later record would rotate again.
    EXPECT_EQ(opened.service->file_size(), 40u);
  }

  // A record that brings the file to exactly 1,000,000 bytes is appended; the next rotates.
  write_text(file, std::string(999'960, 'a'));
  {
    auto opened = open_service(folder.path());
    // 999,960 + 40 is exactly 1,000,000, which is still allowed. The 50-byte record after it would
    // make 1,000,050, so it starts a new file.
    opened.service->write(LogLevel::warn, "T", message_for_line_of(40));
    EXPECT_EQ(std::filesystem::file_size(file), 1'000'000u);
    opened.service->write(LogLevel::warn, "T", message_for_line_of(50));
    EXPECT_EQ(std::filesystem::file_size(file), 50u);
    EXPECT_EQ(read_text(file), "[2025-03-07][09:05:31][T][WARN] " + message_for_line_of(50) + "\n");
  }

  // A file already full when the service starts is started afresh at once.
  write_text(file, std::string(1'000'000, 'a'));
  {
    // Nothing is written here: opening alone empties a file that has reached the limit, whereas a
    // running service leaves a full file until its next record.
    auto opened = open_service(folder.path());
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
  }

  // A record longer than the limit still goes into an empty file whole.
  {
    auto opened = open_service(folder.path());
    // The file is empty from the block above, so rotating could not make room. The record is
    // neither cut nor refused: 32 + 1,000,100 + 1 = 1,000,133 bytes.
    opened.service->write(LogLevel::warn, "T", std::string(1'000'100, 'b'));
    EXPECT_EQ(std::filesystem::file_size(file), 1'000'133u);
  }
}

TEST(LogService, ConcurrentWritersProduceWholeLines) {
  ScratchFolder folder;
  auto opened = open_service(folder.path());
  // The four message lengths, 100, 137, 174 and 211, plus 33 bytes of frame and line feed each,
  // make 754 bytes a round and 226,200 in all. That is well under the limit, so no rotation
  // removes lines from the count.
  constexpr int kThreads = 4, kRecords = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest is by reference and
    // outlives the threads, which are joined below.
    writers.emplace_back([&, t] {
      // Each thread has its own letter and length, so a torn or mixed line fails one of the checks
      // below.
      std::string message(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) opened.service->write(LogLevel::warn, "T", message);
    });
  }
  // Joining first is required, since the captured output is a plain string that is then read
  // without a lock.
  for (auto& w : writers) w.join();
  for (const std::string& text : {read_text(folder / "Vantly.log"), *opened.standard_output}) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      ASSERT_EQ(line.rfind("[2025-03-07][09:05:31][T][WARN] ", 0), 0u) << line;
      std::string message = line.substr(32);
      ASSERT_FALSE(message.empty());
      EXPECT_EQ(message, std::string(message.size(), message[0]));
      // The first letter tells which thread wrote the line and so its length: c gives 100 + 2 * 37
      // = 174.
      EXPECT_EQ(message.size(), 100u + (message[0] - 'a') * 37u);
    }
    EXPECT_EQ(count, kThreads * kRecords);
  }
}

TEST(LogService, FailsToOpenWhereTheFolderCannotBeCreated) {
  ScratchFolder home;
  // A plain file where a parent folder is needed makes creating the folder fail with ENOTDIR,
  // number 20.
  write_text(home / "state", "a file, not a folder");
  auto service = LogService::open(home / "state/com.pellam.vantly", "Vantly.log", [](std::string_view) {},
                                  [] { return kFixedTime; });
  ASSERT_FALSE(service.ok());
  EXPECT_EQ(service.error(), "Not a directory (os error 20)");
}

// XDG_STATE_HOME counts only on the xdg desktop and only when it is an absolute path. Unset or
// relative, it gives way to .local/state under HOME; macOS uses Library/Logs whatever it holds.
TEST(LogFolder, FollowsTheDesktopsConvention) {
  AppConfig config;
  config.identifier = "com.pellam.vantly";
  ScopedEnvironment env;
  env.set("HOME", "/home/ada").set("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(log_folder(config, Desktop::xdg)->string(), "/home/ada/.local/state/com.pellam.vantly");
  EXPECT_EQ(log_folder(config, Desktop::macos)->string(), "/home/ada/Library/Logs/com.pellam.vantly");
  env.set("XDG_STATE_HOME", "/var/state");
  EXPECT_EQ(log_folder(config, Desktop::xdg)->string(), "/var/state/com.pellam.vantly");
  EXPECT_EQ(log_folder(config, Desktop::macos)->string(), "/home/ada/Library/Logs/com.pellam.vantly");
  env.set("XDG_STATE_HOME", "relative/ignored");
  EXPECT_EQ(log_folder(config, Desktop::xdg)->string(), "/home/ada/.local/state/com.pellam.vantly");
}

TEST(LogService, TheProcesssServiceReceivesTheRecordsThroughTheDoor) {
  ScratchFolder home;
  ScopedEnvironment env;
  env.set("HOME", home.path().string()).set("XDG_STATE_HOME", std::nullopt);
  AppConfig config;
  config.identifier = "com.pellam.vantly";
  config.product_name = "Vantly";
  auto service = open_log_service(config, Desktop::xdg);
  ASSERT_TRUE(service.ok()) << service.error();
  const auto file = home / ".local/state/com.pellam.vantly/Vantly.log";
  ASSERT_TRUE(std::filesystem::exists(file));
  // The sink is shared by the whole process, so it is cleared below before the service and its
  // folder go away.
  send_records_to(*service);
  write_record(RecordLevel::warn, "tests", "through the door");
  set_record_sink(nullptr);
  // This service uses the real clock, so only the part after the timestamp can be compared.
  EXPECT_NE(read_text(file).find("[tests][WARN] through the door\n"), std::string::npos);
}

}  // namespace
}  // namespace vantly
