#pragma once
// Turning the log folder into one cleaned text the user can hand on: chatty
// runtime lines left out, credentials masked.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "platform/host.h"
#include "platform/result.h"
#include "services/desktop.h"

namespace re2 {
class RE2;
}

namespace vantly {

// Asks the user where to save; none when they cancel.
using SaveDialog = std::function<std::optional<std::string>(const platform::SaveDialogOptions&)>;

inline constexpr std::string_view kExportSucceeded = "Logs exported successfully";
inline constexpr std::string_view kExportCancelled = "Export cancelled";
inline constexpr std::string_view kNoLogFiles = "No log files found";
inline constexpr std::string_view kNoLogFolder = "No log directory found";

// True for lines of our HTTP client's and windowing layer's chatter that the
// export leaves out (never a line with "[WARN]" or "[ERROR]").
bool is_low_signal_log_line(std::string_view line);

// Masks bearer credentials after "Authorization:" and Revlyst API keys.
class TokenRedactor {
 public:
  explicit TokenRedactor(std::string_view api_key_prefix);
  ~TokenRedactor();
  TokenRedactor(const TokenRedactor&) = delete;
  TokenRedactor& operator=(const TokenRedactor&) = delete;
  std::string redact(std::string_view line) const;

 private:
  std::unique_ptr<re2::RE2> bearer_;
  std::unique_ptr<re2::RE2> api_key_;
  std::string api_key_replacement_;
};

// The export text of the `.log` files directly in `folder`, or "No log
// directory found" / "No log files found".
Result<std::string> log_export_text(const std::filesystem::path& folder, const TokenRedactor& redactor);

// Where the export is offered to be saved: "vantly-logs.log", "Log files".
platform::SaveDialogOptions log_export_dialog_options();

// The whole export: text, save panel, write. Runs on a worker: the dialog blocks.
Result<std::string> export_logs(const AppConfig& config, Desktop desktop, const SaveDialog& save_dialog);

}  // namespace vantly
