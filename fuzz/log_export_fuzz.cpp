// Log export: the line splitter, the low-signal filter and the redaction over
// whatever a log file holds. Each 0x01 byte of the input is replaced by a
// Revlyst API key, glued to whatever comes before it; no key may survive into
// the export.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "services/log_export.h"
#include "config/app_config.h"

namespace fs = std::filesystem;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

char g_folder[4096];

const fs::path& folder() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "vantly-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    pattern.copy(g_folder, sizeof g_folder - 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(g_folder, ignored);
    });
    return fs::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string prefix = vantly::embedded_config().api_key_prefix;
  static const std::string secret = "Q7xv2LmZ9pTa";
  static const std::string key = prefix + "_" + secret;
  static const vantly::TokenRedactor redactor(prefix);

  // The fuzzer can learn the key's text and write it without its prefix: that is no key.
  if (std::string_view(reinterpret_cast<const char*>(data), size).find(secret) != std::string_view::npos) return 0;
  std::string content;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01) content += key;
    else content.push_back(static_cast<char>(data[i]));
  }

  // One line through the redactor alone, valid UTF-8 or not.
  const std::string redacted = redactor.redact(content);
  check(redacted.find(secret) == std::string::npos);
  check(redactor.redact(redacted) == redacted);

  // The whole export of a folder holding that file.
  {
    std::ofstream out(folder() / "vantly.log", std::ios::binary | std::ios::trunc);
    out << content;
  }
  auto text = vantly::log_export_text(folder(), redactor);
  if (text) {
    check(text->find(secret) == std::string::npos);
    check(text->starts_with("\n=== vantly.log ===\n"));
  } else {
    check(text.error() == vantly::kNoLogFiles);
  }
  return 0;
}
