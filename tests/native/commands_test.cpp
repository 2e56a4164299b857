#include "services/commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "scratch_folder.h"
#include "services/key_store.h"

namespace vantly {
namespace {

using nlohmann::json;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;

// Keeps values in memory and records which accounts were touched.
class MemoryKeyStore final : public KeyStore {
 public:
  explicit MemoryKeyStore(std::map<std::string, std::string>* items) : items_(items) {}
  Result<std::optional<std::string>> load_secure_value(std::string_view account) override {
    auto found = items_->find(std::string(account));
    if (found == items_->end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  Status store_secure_value(std::string_view account, std::string_view value) override {
    (*items_)[std::string(account)] = value;
    return ok();
  }
  Status clear_secure_value(std::string_view account) override {
    items_->erase(std::string(account));
    return ok();
  }

 private:
  std::map<std::string, std::string>* items_;
};

struct Answer {
  bool answered = false;
  std::optional<json> value;
  std::string error;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.key_store = std::make_shared<MemoryKeyStore>(&items_);
    host_.config = &config_;
    host_.exit = [this](int code) { exit_codes_.push_back(code); };
    host_.open_preferences = [this] { ++preferences_opened_; };
    host_.spawn = [this](std::function<void()> task) { worker_queue_.push_back(std::move(task)); };
    host_.save_dialog = [](const platform::SaveDialogOptions&) { return std::optional<std::string>(); };
  }

  // Dispatches and returns what the reply received (or nothing yet).
  Answer call(std::string_view name, const json& args = nullptr, bool* known = nullptr) {
    auto answer = std::make_shared<Answer>();
    bool found = dispatch_command(host_, name, args, [answer](Result<json> result) {
      answer->answered = true;
      if (result.ok()) {
        answer->value = *result;
      } else {
        answer->error = result.error();
      }
    });
    if (known) *known = found;
    last_ = answer;
    return *answer;
  }

  std::map<std::string, std::string> items_;
  AppConfig config_ = embedded_config();
  CommandHost host_;
  std::vector<int> exit_codes_;
  int preferences_opened_ = 0;
  std::deque<std::function<void()>> worker_queue_;
  std::shared_ptr<Answer> last_;
};

TEST_F(Commands, TheTableHasTheNineCommands) {
  EXPECT_EQ(command_names(), (std::vector<std::string_view>{"load_secure_api_key", "store_secure_api_key",
                                                            "clear_secure_api_key", "get_log_dir", "export_logs",
                                                            "get_macos_version", "play_system_sound",
                                                            "open_preferences", "quit_app"}));
}

TEST_F(Commands, ScopeNullAbsentAndBlankAllReadTheUnscopedEntry) {
  items_["revlyst_api_key"] = "rvl_plain";
  items_["revlyst_api_key::team"] = "rvl_team";
  const std::pair<json, json> cases[] = {
      {json(nullptr), "rvl_plain"},
      {json::object(), "rvl_plain"},
      {json{{"scope", nullptr}}, "rvl_plain"},
      {json{{"scope", "   "}}, "rvl_plain"},
      {json{{"scope", " team "}}, "rvl_team"},
      {json{{"scope", "other"}}, nullptr},
  };
  for (const auto& [args, expected] : cases) {
    auto answer = call("load_secure_api_key", args);
    ASSERT_TRUE(answer.value) << args.dump() << ": " << answer.error;
    EXPECT_EQ(*answer.value, expected) << args.dump();
  }
}

TEST_F(Commands, StoreAndClearAnswerNull) {
  EXPECT_EQ(call("store_secure_api_key", {{"apiKey", "rvl_new"}, {"scope", "t"}}).value, json(nullptr));
  EXPECT_EQ(items_["revlyst_api_key::t"], "rvl_new");
  EXPECT_EQ(call("clear_secure_api_key", {{"scope", "t"}}).value, json(nullptr));
  EXPECT_EQ(call("clear_secure_api_key", {{"scope", "t"}}).value, json(nullptr));  // nothing left: still null
  EXPECT_TRUE(items_.empty());
}

TEST_F(Commands, BadArgumentsRejectBeforeTheCommandRuns) {
  const std::pair<std::pair<const char*, json>, std::string> cases[] = {
      {{"store_secure_api_key", json{{"scope", "t"}}},
       "invalid args `apiKey` for command `store_secure_api_key`: command store_secure_api_key missing required key "
       "apiKey"},
      {{"store_secure_api_key", json(nullptr)},
       "invalid args `apiKey` for command `store_secure_api_key`: command store_secure_api_key missing required key "
       "apiKey"},
      {{"store_secure_api_key", json{{"apiKey", nullptr}}},
       "invalid args `apiKey` for command `store_secure_api_key`: invalid type: null, expected a string"},
      // The first argument in decoding order decides.
      {{"store_secure_api_key", json{{"apiKey", 5}, {"scope", true}}},
       "invalid args `apiKey` for command `store_secure_api_key`: invalid type: integer `5`, expected a string"},
      {{"store_secure_api_key", json{{"apiKey", "k"}, {"scope", true}}},
       "invalid args `scope` for command `store_secure_api_key`: invalid type: boolean `true`, expected a string"},
      {{"load_secure_api_key", json{{"scope", json::array()}}},
       "invalid args `scope` for command `load_secure_api_key`: invalid type: sequence, expected a string"},
  };
  for (const auto& [request, error] : cases) {
    auto answer = call(request.first, request.second);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.value);
    EXPECT_EQ(answer.error, error);
  }
  EXPECT_TRUE(items_.empty());  // nothing was stored
}

TEST_F(Commands, UnknownNamesFallThroughToTheShell) {
  for (const char* name : {"nope", "Quit_app", "quit_app ", "plugin:app|version"}) {
    bool known = true;
    auto answer = call(name, json::object(), &known);
    EXPECT_FALSE(known) << name;
    EXPECT_FALSE(answer.answered) << name;
  }
}

TEST_F(Commands, ExportLogsRunsOnTheWorkerPool) {
  ScratchFolder home;
  ScopedEnvironment env;
  env.set("HOME", home.path().string()).set("XDG_STATE_HOME", (home / "state").string());
  auto folder = home / ("state/" + embedded_config().identifier);
  std::filesystem::create_directories(folder);
  write_text(folder / "Vantly.log", "[2025-03-07][09:05:31][webview][WARN] [Vantly] hello\n");

  auto answer = call("export_logs");
  EXPECT_FALSE(answer.answered);  // dispatched, not yet run
  ASSERT_EQ(worker_queue_.size(), 1u);
  worker_queue_.front()();
  EXPECT_TRUE(last_->answered);
  EXPECT_EQ(last_->error, "Export cancelled");
}

TEST_F(Commands, SystemCommandsResolve) {
  ScratchFolder home;
  ScopedEnvironment env;
  env.set("HOME", home.path().string()).set("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(call("get_log_dir").value, json((home / ".local/state" / embedded_config().identifier).string()));

  auto version = call("get_macos_version");
  ASSERT_TRUE(version.value);
  EXPECT_TRUE(version.value->is_string());
  EXPECT_FALSE(version.value->get<std::string>().empty());

  EXPECT_EQ(call("play_system_sound").value, json(nullptr));
  EXPECT_EQ(call("open_preferences").value, json(nullptr));
  EXPECT_EQ(preferences_opened_, 1);
  EXPECT_EQ(call("quit_app").value, json(nullptr));
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

}  // namespace
}  // namespace vantly
