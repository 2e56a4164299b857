#include "services/log_export.h"

#include <re2/re2.h>

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

#include "services/http_client.h"
#include "services/log_service.h"
#include "services/log_targets.h"
#include "services/system_io.h"
#include "services/text.h"

namespace vantly {
namespace {

// Unicode White_Space, as "\s" means in the patterns below.
constexpr std::string_view kSpace = R"([\t-\r\x{85}\p{Z}])";
constexpr std::string_view kNotSpaceOrQuote = R"([^\t-\r\x{85}\p{Z}"'])";

std::string bracketed(std::string_view target) { return "[" + std::string(target) + "]"; }

// Each marker: a target in brackets, a level in brackets, sometimes the start
// of a fixed message.
const std::array<std::string, 6>& low_signal_markers() {
  namespace t = log_targets;
  static const std::array<std::string, 6> markers = {
      bracketed(http::kLogTarget) + "[DEBUG]",
      bracketed(http::kLogTarget) + "[TRACE]",
      bracketed(t::kWindowContentView) + "[TRACE] Triggered `validAttributesForMarkedText`",
      bracketed(t::kWindowContentView) + "[TRACE] Completed `validAttributesForMarkedText`",
      bracketed(t::kWindowDelegate) + "[TRACE] Triggered `windowDidMove:`",
      bracketed(t::kWindowDelegate) + "[TRACE] Completed `windowDidMove:`",
  };
  return markers;
}

// A key, and any key glued onto its end ("rvl_Arvl_SECRET"): the key's
// characters stop at "_", so a match that ended there would leave the second
// key's secret in the clear.
std::string api_key_pattern(std::string_view prefix) {
  const std::string start = re2::RE2::QuoteMeta(prefix) + "_";
  return start + "(?:[A-Za-z0-9]|" + start + ")+";
}

// The longest match, so that a glued key is part of the one before it.
re2::RE2::Options longest_match() {
  re2::RE2::Options options;
  options.set_longest_match(true);
  return options;
}

std::string rewrite_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// Lines split at "\n" with a "\r" before it dropped; a final "\n" starts no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Status write_export(const std::string& path, std::string_view text) {
  if (int error = write_whole_file(path, text)) return fail(system_error_text(error));
  return ok();
}

}  // namespace

bool is_low_signal_log_line(std::string_view line) {
  if (line.find("[WARN]") != std::string_view::npos || line.find("[ERROR]") != std::string_view::npos) {
    return false;
  }
  for (const auto& marker : low_signal_markers()) {
    if (line.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

TokenRedactor::TokenRedactor(std::string_view api_key_prefix)
    : bearer_(std::make_unique<re2::RE2>("Authorization:" + std::string(kSpace) + "*Bearer" + std::string(kSpace) +
                                         "+" + std::string(kNotSpaceOrQuote) + "+")),
      api_key_(std::make_unique<re2::RE2>(api_key_pattern(api_key_prefix), longest_match())),
      api_key_replacement_(rewrite_literal(std::string(api_key_prefix) + "_[REDACTED]")) {}

TokenRedactor::~TokenRedactor() = default;

std::string TokenRedactor::redact(std::string_view line) const {
  std::string out(line);
  re2::RE2::GlobalReplace(&out, *bearer_, "Authorization: Bearer [REDACTED]");
  re2::RE2::GlobalReplace(&out, *api_key_, api_key_replacement_);
  return out;
}

Result<std::string> log_export_text(const std::filesystem::path& folder, const TokenRedactor& redactor) {
  std::error_code error;
  auto folder_status = std::filesystem::status(folder, error);
  if (error || !std::filesystem::exists(folder_status)) return fail(std::string(kNoLogFolder));

  std::string text;
  // Listed in the order the folder yields its entries; an unlistable folder
  // simply contributes nothing.
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& path = entries->path();
    if (path.extension() != ".log") continue;
    auto content = read_file(path);
    if (!content || !is_valid_utf8(*content)) continue;
    std::size_t omitted = 0;
    std::string kept;
    bool any_kept = false;
    for (std::string_view line : split_lines(*content)) {
      if (is_low_signal_log_line(line)) {
        ++omitted;
        continue;
      }
      if (any_kept) kept.push_back('\n');
      kept.append(redactor.redact(line));
      any_kept = true;
    }
    if (!any_kept) continue;
    text.append("\n=== ").append(path.filename().string()).append(" ===\n");
    if (omitted > 0) {
      text.append("[Vantly export] omitted ").append(std::to_string(omitted)).append(" low-signal runtime lines\n");
    }
    text.append(kept).append("\n");
  }
  if (text.empty()) return fail(std::string(kNoLogFiles));
  return text;
}

platform::SaveDialogOptions log_export_dialog_options() {
  // No title and no starting folder: the panel's own defaults.
  return platform::SaveDialogOptions{
      .title = "",
      .default_path = "vantly-logs.log",
      .filters = {platform::FileFilter{"Log files", {"log", "txt"}}},
  };
}

Result<std::string> export_logs(const AppConfig& config, Desktop desktop, const SaveDialog& save_dialog) {
  auto folder = log_folder(config, desktop);
  if (!folder) return folder.failure();
  TokenRedactor redactor(config.api_key_prefix);
  auto text = log_export_text(*folder, redactor);
  if (!text) return text;
  auto chosen = save_dialog ? save_dialog(log_export_dialog_options()) : std::nullopt;
  if (!chosen) return fail(std::string(kExportCancelled), ErrorKind::cancelled);
  if (auto written = write_export(*chosen, *text); !written) return written.failure();
  return std::string(kExportSucceeded);
}

}  // namespace vantly
