// The command table's argument decoding: whatever arguments a page sends with
// a command's name, the command answers exactly once, with a value or a
// rejection, and a name outside the table is left to the shell to refuse.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "services/commands.h"
#include "services/key_store.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

class MemoryKeyStore : public vantly::KeyStore {
 public:
  vantly::Result<std::optional<std::string>> load_secure_value(std::string_view account) override {
    auto found = items_.find(std::string(account));
    if (found == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  vantly::Status store_secure_value(std::string_view account, std::string_view value) override {
    items_[std::string(account)] = value;
    return vantly::ok();
  }
  vantly::Status clear_secure_value(std::string_view account) override {
    items_.erase(std::string(account));
    return vantly::ok();
  }

 private:
  std::map<std::string, std::string> items_;
};

char g_home[4096];

// The process gets a home of its own, so no command touches the real one.
void set_up_once() {
  static const bool done = [] {
    std::string pattern = (fs::temp_directory_path() / "vantly-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    pattern.copy(g_home, sizeof g_home - 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(g_home, ignored);
    });
    for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const std::string value = std::string(g_home) + (std::string_view(name) == "HOME" ? "" : "/" + std::string(name));
      setenv(name, value.c_str(), 1);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  if (size == 0) return 0;
  // The first byte picks the command (or a name outside the table); the rest are its arguments.
  const auto names = vantly::command_names();
  const size_t pick = data[0] % (names.size() + 1);
  const std::string name = pick < names.size() ? std::string(names[pick]) : "no_such_command";
  // A desktop sound per input would only make the run slow and loud.
  if (name == "play_system_sound") return 0;
  const auto args = json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;

  static const vantly::AppConfig config = vantly::embedded_config();
  static const auto key_store = std::make_shared<MemoryKeyStore>();
  vantly::CommandHost host;
  host.config = &config;
  host.key_store = key_store;
  host.open_preferences = [] {};
  host.exit = [](int) {};
  host.save_dialog = [](const auto&) { return std::optional<std::string>(); };
  host.spawn = [](std::function<void()> task) { task(); };

  int replies = 0;
  const bool known = vantly::dispatch_command(host, name, args, [&](vantly::Result<json> result) {
    ++replies;
    if (!result) check(!result.error().empty());
  });
  check(known == (pick < names.size()));
  check(replies == (known ? 1 : 0));
  return 0;
}
