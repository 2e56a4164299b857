// The local store's command decoding: whatever a page sends to
// `backend_query` or `backend_mutation` is refused with a message or run
// against the caller's own rows. Another identity's goal, planted at start
// under a key and slug the fuzzer cannot know, must stay unseen and unchanged.
#include <sodium.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "services/backend_store.h"
#include "services/local_backend.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Plain storage, so that the folder can still be removed at exit after the
// fixture's members are gone.
char g_folder[4096];

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

struct Fixture {
  fs::path folder;
  std::string other_key;
  std::string other_slug;
  json other_goals;
  std::unique_ptr<vantly::LocalBackend> backend;

  Fixture() {
    check(sodium_init() >= 0);
    // A memory-backed folder where there is one: every mutation syncs the file.
    const fs::path parent = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "vantly-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    pattern.copy(g_folder, sizeof g_folder - 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(g_folder, ignored);
    });

    other_slug = "other-" + random_hex(8);
    {
      auto store = vantly::BackendStore::open(folder / "backend.sqlite3");
      check(store.ok());
      // A key of the form the store makes, but not the store's own.
      other_key = vantly::BackendStore::open(folder / "other.sqlite3")->identity_key().value();
      check(store->set_goal(other_key, other_slug, 1234).ok());
    }
    backend = std::make_unique<vantly::LocalBackend>(folder / "backend.sqlite3", "fuzz@localhost", nullptr);
    other_goals = read_other_goals();
    check(other_goals.dump().find(other_slug) != std::string::npos);
  }

  json read_other_goals() const {
    auto goals = backend->query("goals.getGoals", {{"identityKey", other_key}, {"email", "other@localhost"}});
    check(goals.ok());
    return *goals;
  }

  static Fixture& instance() {
    static Fixture f;
    return f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = Fixture::instance();
  // The input is the page's call: {"name": ..., "args": ...}.
  const auto call = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (call.is_discarded() || !call.is_object()) return 0;
  const auto name = call.find("name");
  if (name == call.end() || !name->is_string()) return 0;
  const auto found = call.find("args");
  const json args = found == call.end() ? json::object() : *found;

  for (bool mutation : {false, true}) {
    auto result = mutation ? f.backend->mutation(name->get_ref<const std::string&>(), args)
                           : f.backend->query(name->get_ref<const std::string&>(), args);
    if (!result) {
      check(!result.error().empty());
      continue;
    }
    check(result->dump(-1, ' ', false, json::error_handler_t::replace).find(f.other_slug) == std::string::npos);
  }
  check(f.read_other_goals() == f.other_goals);
  return 0;
}
