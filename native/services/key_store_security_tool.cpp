// The macOS key store: one run of the `security` tool per operation.
#include <utility>

#include "services/command_line_tool.h"
#include "services/key_store.h"

namespace vantly {
namespace {

constexpr std::string_view kSecurityTool = "security";
// The tool's exit code for an item that does not exist.
constexpr int kItemNotFound = 44;

class SecurityToolKeyStore final : public KeyStore {
 public:
  explicit SecurityToolKeyStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> load_secure_value(std::string_view account) override {
    auto run = run_tool(kSecurityTool, {"find-generic-password", "-s", service_, "-a", std::string(account), "-w"});
    if (!run) return run.failure();
    if (run->exited && run->exit_code == 0) {
      if (run->out.empty()) return std::optional<std::string>();
      return std::optional<std::string>(run->out);
    }
    if (run->exited && run->exit_code == kItemNotFound) return std::optional<std::string>();
    return fail(run->err);
  }

  Status store_secure_value(std::string_view account, std::string_view value) override {
    // A line-based prompt cannot carry a line break.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      return fail("the value contains a line break and cannot be stored");
    }
    // "-w" as the last argument makes the tool prompt for the password (and
    // its confirmation) instead of taking it from the argument list, where
    // every local user could read it. Without a controlling terminal the
    // prompt reads standard input.
    std::string answers = std::string(value) + "\n" + std::string(value) + "\n";
    auto run = run_tool(kSecurityTool, {"add-generic-password", "-U", "-s", service_, "-a", std::string(account), "-w"},
                        ToolInput{answers, /*without_terminal=*/true});
    if (!run) return run.failure();
    if (run->exited && run->exit_code == 0) return ok();
    return fail(run->err);
  }

  Status clear_secure_value(std::string_view account) override {
    auto run = run_tool(kSecurityTool, {"delete-generic-password", "-s", service_, "-a", std::string(account)});
    if (!run) return run.failure();
    if (run->exited && (run->exit_code == 0 || run->exit_code == kItemNotFound)) return ok();
    return fail(run->err);
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<KeyStore> make_security_tool_key_store(std::string service) {
  return std::make_unique<SecurityToolKeyStore>(std::move(service));
}

}  // namespace vantly
