#include "services/key_store.h"

#include "services/command_line_tool.h"

namespace vantly {

std::string scoped_secure_api_key_account(std::optional<std::string_view> scope) {
  std::string account(kApiKeyAccount);
  if (scope) {
    std::string_view trimmed = trim_whitespace(*scope);
    if (!trimmed.empty()) account.append("::").append(trimmed);
  }
  return account;
}

}  // namespace vantly
