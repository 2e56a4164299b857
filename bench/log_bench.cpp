// Log writing and log export, each against a plain write of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/log_export.h"
#include "services/log_service.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantly::services::log";
constexpr std::string_view kMessage = "fetchAll: 5 slugs, key=set, force=false (a typical page record)";
constexpr std::size_t kExportBytes = 10 * 1000 * 1000;

fs::path fresh_folder(const char* name) {
  fs::path folder = fs::temp_directory_path() / (std::string("vantly-bench-") + name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string sample_line() {
  return vantly::format_log_line(vantly::LogLevel::warn, kTarget, kMessage, std::chrono::system_clock::now());
}

void BM_WriteLogRecords(benchmark::State& state) {
  const fs::path folder = fresh_folder("write");
  auto service = vantly::LogService::open(folder, "Vantly.log", [](std::string_view) {},
                                          [] { return std::chrono::system_clock::now(); });
  if (!service) {
    state.SkipWithError(service.error().c_str());
    return;
  }
  for (auto _ : state) (*service)->write(vantly::LogLevel::warn, kTarget, kMessage);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample_line().size()));
  service->reset();
  fs::remove_all(folder);
}
BENCHMARK(BM_WriteLogRecords);

// The same line, already formatted, appended with one write() per record.
void BM_PlainWriteOfLogRecords(benchmark::State& state) {
  const fs::path folder = fresh_folder("plain");
  const std::string line = sample_line();
  const fs::path file = folder / "plain.log";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::size_t written = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    // The log file starts afresh at its limit; so does this one.
    if ((written += line.size()) > vantly::kLogFileLimit) {
      benchmark::DoNotOptimize(::ftruncate(fd, 0));
      written = 0;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  fs::remove_all(folder);
}
BENCHMARK(BM_PlainWriteOfLogRecords);

// Ten megabytes in ten files, the mix a day of logging leaves: page records,
// the HTTP client's chatter (left out) and lines with credentials (masked).
std::string log_mix(std::size_t bytes) {
  const auto now = std::chrono::system_clock::now();
  const std::string lines[] = {
      vantly::format_log_line(vantly::LogLevel::info, "webview:ui/logic/popover.ts:81", kMessage, now),
      vantly::format_log_line(vantly::LogLevel::debug, "vantly::http_client", "connection #3 reused", now),
      vantly::format_log_line(vantly::LogLevel::warn, "webview", "Authorization: Bearer rvl_0123456789abcdef", now),
      vantly::format_log_line(vantly::LogLevel::error, "webview", "Fetch error for orbit-crm: Network error", now),
  };
  std::string text;
  text.reserve(bytes + 256);
  for (std::size_t i = 0; text.size() < bytes; ++i) text += lines[i % 4];
  return text;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BM_ExportTenMegabytesOfLogs(benchmark::State& state) {
  const fs::path folder = fresh_folder("export");
  const std::string part = log_mix(kExportBytes / 10);
  for (int i = 0; i < 10; ++i) write_file(folder / ("Vantly-" + std::to_string(i) + ".log"), part);
  const fs::path out = fresh_folder("export-out") / "vantly-logs.log";
  vantly::TokenRedactor redactor("rvl");
  for (auto _ : state) {
    auto text = vantly::log_export_text(folder, redactor);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    write_file(out, *text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kExportBytes));
  fs::remove_all(folder);
  fs::remove_all(out.parent_path());
}
BENCHMARK(BM_ExportTenMegabytesOfLogs)->Unit(benchmark::kMillisecond);

void BM_PlainWriteOfTenMegabytes(benchmark::State& state) {
  const std::string text = log_mix(kExportBytes);
  const fs::path out = fresh_folder("plain-out") / "vantly-logs.log";
  for (auto _ : state) write_file(out, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kExportBytes));
  fs::remove_all(out.parent_path());
}
BENCHMARK(BM_PlainWriteOfTenMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace
