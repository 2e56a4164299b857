#pragma once
// A key store in memory for the tests: its items are a map from account to
// value that the test reads and seeds directly; it can be made to fail.
#include <map>
#include <optional>
#include <string>

#include "services/key_store.h"

namespace vantly::testing {

class MemoryKeyStore final : public KeyStore {
 public:
  explicit MemoryKeyStore(std::map<std::string, std::string>* items) : items_(items) {}

  Result<std::optional<std::string>> load_secure_value(std::string_view account) override {
    if (failure) return fail(*failure);
    auto found = items_->find(std::string(account));
    if (found == items_->end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  Status store_secure_value(std::string_view account, std::string_view value) override {
    if (failure) return fail(*failure);
    (*items_)[std::string(account)] = value;
    return ok();
  }
  Status clear_secure_value(std::string_view account) override {
    if (failure) return fail(*failure);
    items_->erase(std::string(account));
    return ok();
  }

  // While set, every operation fails with this text.
  std::optional<std::string> failure;

 private:
  std::map<std::string, std::string>* items_;
};

}  // namespace vantly::testing
