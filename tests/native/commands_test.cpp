/*
 * Sends named commands with JSON arguments through dispatch_command and checks what comes back and
 * what reached the host. The fixture fills a CommandHost with an in-memory key store and lambdas
 * that record exits, opened preferences and queued tasks, so effects are read from its members. A
 * reply may come during the dispatch or later, when a test runs a queued task by hand. Cases cover
 * accepted arguments, rejections with their exact texts, and names the table does not know. The
 * popover and status item tests add their own handlers or fake windows before they dispatch.
 */
#include "services/commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "platform/fake/fake_host.h"
#include "memory_key_store.h"
#include "scratch_folder.h"
#include "services/key_store.h"

namespace vantly {
namespace {

using nlohmann::json;
using vantly::testing::MemoryKeyStore;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;

// What one reply delivered. While answered is false the callback has not run; afterwards call()
// has set either value or error, not both. A success leaves kind at its default, so kind means
// something only next to an error.
struct Answer {
  bool answered = false;
  std::optional<json> value;
  std::string error;
  ErrorKind kind = ErrorKind::failed;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store works on items_ through a pointer, so a test can seed entries before a command and
    // inspect them after it.
    host_.key_store = std::make_shared<MemoryKeyStore>(&items_);
    host_.config = &config_;
    host_.exit = [this](int code) { exit_codes_.push_back(code); };
    host_.open_preferences = [this] { ++preferences_opened_; };
    // Tasks are only queued, never started here, so a test can look at the state between the
    // dispatch and the work, and no second thread is involved.
    host_.spawn = [this](std::function<void()> task) { worker_queue_.push_back(std::move(task)); };
    // An empty result is a dialog closed without a choice; the export test relies on it to end in
    // "Export cancelled".
    host_.save_dialog = [](const platform::SaveDialogOptions&) { return std::optional<std::string>(); };
  }

  // Dispatches and returns what the reply received (or nothing yet).
  Answer call(std::string_view name, const json& args = nullptr, bool* known = nullptr,
              std::string_view label = "main") {
    // Shared because the reply can run after call() has returned: the callback's copy keeps the
    // Answer alive until then.
    auto answer = std::make_shared<Answer>();
    bool found = dispatch_command(host_, name, args, [answer](Result<json> result) {
      answer->answered = true;
      if (result.ok()) {
        answer->value = *result;
      } else {
        answer->error = result.error();
        answer->kind = result.error_kind();
      }
    }, label);
    // Optional output: tests that expect a known name leave it null and judge by the answer alone.
    if (known) *known = found;
    // The returned Answer is a copy of this moment and does not change when a late reply arrives.
    // last_ shares the object the callback writes to, so deferred results must be read there,
    // before the next call() replaces it.
    last_ = answer;
    return *answer;
  }

  std::map<std::string, std::string> items_;
  AppConfig config_ = embedded_config();
  // Holds pointers to items_ and config_, which are declared above it and so are destroyed after
  // it.
  CommandHost host_;
  std::vector<int> exit_codes_;
  int preferences_opened_ = 0;
  std::deque<std::function<void()>> worker_queue_;
  std::shared_ptr<Answer> last_;
};

TEST_F(Commands, TheTableHasTheProgramCommands) {
  // The vectors are compared whole, so adding, removing or reordering a command needs a change
  // here too.
  EXPECT_EQ(command_names(), (std::vector<std::string_view>{"load_secure_api_key", "store_secure_api_key",
                                                            "clear_secure_api_key", "get_log_dir", "export_logs",
                                                            "get_macos_version", "play_system_sound",
                                                            "open_preferences", "quit_app", "set_panel_figure",
                                                            "keep_popover_state", "take_popover_state", "hide_popover_after_focus_loss",
                                                            "get_identity", "backend_query", "backend_mutation"}));
}

// The SHA-256 of "team": a scope's account never shows the scope.
constexpr const char* kTeamAccount = "revlyst_api_key::ca8b22d0db83a22db163b560b3e4e51527e533d31d067b614a0c33c4d2df8432";

TEST_F(Commands, ScopeNullAbsentAndBlankAllReadTheUnscopedEntry) {
  items_["revlyst_api_key"] = "rvl_plain";
  items_[kTeamAccount] = "rvl_team";
  // Each pair holds the arguments and the expected value. A scope is trimmed before it is used: "
  // team " finds the entry under kTeamAccount, and three blanks shrink to nothing and count as no
  // scope. The last row expects JSON null, since a missing entry is an answer and not an error.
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
    // An optional that holds JSON null still tests true, so the missing entry passes here while a
    // rejection stops the test with its text.
    ASSERT_TRUE(answer.value) << args.dump() << ": " << answer.error;
    EXPECT_EQ(*answer.value, expected) << args.dump();
  }
}

TEST_F(Commands, StoreAndClearAnswerNull) {
  // Comparing the optional with JSON null also proves that a reply came, because an empty optional
  // would not be equal.
  EXPECT_EQ(call("store_secure_api_key", {{"apiKey", "rvl_new"}, {"scope", "team"}}).value, json(nullptr));
  // The whole map is compared: the key sits under the hashed account and nothing was written under
  // the unscoped name.
  EXPECT_EQ(items_, (std::map<std::string, std::string>{{kTeamAccount, "rvl_new"}}));
  EXPECT_EQ(call("clear_secure_api_key", {{"scope", "team"}}).value, json(nullptr));
  EXPECT_EQ(call("clear_secure_api_key", {{"scope", "team"}}).value, json(nullptr));  // nothing left: still null
  EXPECT_TRUE(items_.empty());
}

TEST_F(Commands, BadArgumentsRejectBeforeTheCommandRuns) {
  // Each row is a command with its arguments, then the full error text. Null arguments count as an
  // object without keys, so they give the same missing key error as an object that lacks apiKey,
  // whereas an apiKey that is present but null is a type error.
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
    // The rejection arrives during the dispatch itself; no queued task has to run first.
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.value);
    EXPECT_EQ(answer.error, error);
  }
  EXPECT_TRUE(items_.empty());  // nothing was stored
}

TEST_F(Commands, UnknownNamesFallThroughToTheShell) {
  // Names match exactly: a capital letter or a trailing blank is enough to make a name unknown.
  for (const char* name : {"nope", "Quit_app", "quit_app ", "plugin:app|frobnicate"}) {
    // Starts as true so that the false checked below can only come from the dispatch.
    bool known = true;
    auto answer = call(name, json::object(), &known);
    EXPECT_FALSE(known) << name;
    // For an unknown name the reply is left uncalled, so whoever handles the name next can still
    // answer it.
    EXPECT_FALSE(answer.answered) << name;
  }
}

TEST_F(Commands, ExportLogsRunsOnTheWorkerPool) {
  ScratchFolder home;
  ScopedEnvironment env;
  // Both variables point into the scratch folder, so the log folder resolves to state/<identifier>
  // there and not to the user's own.
  env.set("HOME", home.path().string()).set("XDG_STATE_HOME", (home / "state").string());
  auto folder = home / ("state/" + embedded_config().identifier);
  std::filesystem::create_directories(folder);
  write_text(folder / "Vantly.log", "[2025-03-07][09:05:31][webview][WARN] [Vantly] hello\n");

  auto answer = call("export_logs");
  EXPECT_FALSE(answer.answered);  // dispatched, not yet run
  // Must stop the test on failure, because front() on an empty deque is undefined.
  ASSERT_EQ(worker_queue_.size(), 1u);
  // Runs the export on this thread. The dialog from SetUp chooses no file, so the reply is an
  // error, seen through last_ because answer was copied before.
  worker_queue_.front()();
  EXPECT_TRUE(last_->answered);
  EXPECT_EQ(last_->error, "Export cancelled");
  EXPECT_EQ(last_->kind, ErrorKind::cancelled);  // the kind survives the table
}

TEST_F(Commands, SystemCommandsResolve) {
  ScratchFolder home;
  ScopedEnvironment env;
  env.set("HOME", home.path().string()).set("XDG_STATE_HOME", std::nullopt);
  // Without XDG_STATE_HOME the folder falls back to .local/state under HOME.
  EXPECT_EQ(call("get_log_dir").value, json((home / ".local/state" / embedded_config().identifier).string()));

  auto version = call("get_macos_version");
  // The text depends on the machine, so only its type and that it is not empty are checked.
  ASSERT_TRUE(version.value);
  EXPECT_TRUE(version.value->is_string());
  EXPECT_FALSE(version.value->get<std::string>().empty());

  EXPECT_EQ(call("play_system_sound").value, json(nullptr));
  EXPECT_EQ(call("open_preferences").value, json(nullptr));
  EXPECT_EQ(preferences_opened_, 1);
  EXPECT_EQ(call("quit_app").value, json(nullptr));
  // quit_app answers and also asks for exit code 0 exactly once; the lambda from SetUp records the
  // code, so the test process goes on.
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

TEST_F(Commands, TheDesktopTheShellChoseDecidesFoldersAndTheSystemsName) {
  ScratchFolder home;
  ScopedEnvironment env;
  // No sw_vers here: the bare name.
  env.set("HOME", home.path().string()).set("XDG_STATE_HOME", std::nullopt).set("PATH", home.path().string());
  // The desktop is a field of the host, read when a command runs, so the macOS folders can be
  // checked on another system too.
  host_.desktop = Desktop::macos;
  EXPECT_EQ(call("get_log_dir").value, json((home / "Library/Logs" / embedded_config().identifier).string()));
  EXPECT_EQ(call("get_macos_version").value, json("macOS"));
}

}  // namespace
}  // namespace vantly

namespace vantly {
namespace {

// The popover's figure reaches the status item: label, guide, tooltip lines
// under the product's name, and the "Hide Figures" state; bad arguments
// reach nothing.
TEST_F(Commands, SetPanelFigurePutsTheFigureOnTheStatusItem) {
  // host_ only borrows this local, so commands that use the windows may be dispatched only inside
  // this test body.
  platform::FakeHost host;
  host_.windows = &host;
  struct Case {
    json args;
    std::string outcome;  // the fake host's record, or the rejection
  };
  // An absent guide becomes empty and an absent figuresHidden becomes false. The product's name is
  // always the first tooltip line, even for an empty list, and the record joins lines with " | ".
  // The long inputs are one byte over their limits: 65 against 64 for the label, 401 against 400
  // for a tooltip line. Bytes count, not characters: "$•••" is 1 + 3 * 3 = 10 bytes in UTF-8.
  const std::vector<Case> cases = {
      {{{"label", "$25.1k"}, {"guide", "$888.8k"}, {"tooltip", {"Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"}},
        {"figuresHidden", false}},
       "status figure label=\"$25.1k\" guide=\"$888.8k\" tooltip=\"" + config_.product_name +
           " | Acme: $24.1k ↑ 12% | Beta: $950 ↓ 3%\" hidden=false"},
      {{{"label", ""}, {"tooltip", json::array()}},
       "status figure label=\"\" guide=\"\" tooltip=\"" + config_.product_name + "\" hidden=false"},
      {{{"label", "$•••"}, {"guide", "$•••"}, {"tooltip", {"Acme: $••• •••%"}}, {"figuresHidden", true}},
       "status figure label=\"$•••\" guide=\"$•••\" tooltip=\"" + config_.product_name +
           " | Acme: $••• •••%\" hidden=true"},
      {{{"tooltip", json::array()}},
       "invalid args `label` for command `set_panel_figure`: command set_panel_figure missing required key label"},
      {{{"label", "$1"}, {"tooltip", "Acme"}},
       "invalid args `tooltip` for command `set_panel_figure`: expected a list of strings"},
      {{{"label", "$1"}, {"tooltip", {"Acme", 5}}},
       "invalid args `tooltip` for command `set_panel_figure`: expected a list of strings"},
      {{{"label", "$1"}, {"tooltip", json::array()}, {"figuresHidden", "yes"}},
       "invalid args `figuresHidden` for command `set_panel_figure`: expected a boolean, found string \"yes\""},
      {{{"label", std::string(65, '8')}, {"tooltip", json::array()}}, "The panel label is longer than 64 bytes"},
      {{{"label", "$1"}, {"tooltip", {std::string(401, 'x')}}},
       "invalid args `tooltip` for command `set_panel_figure`: a line is longer than 400 bytes"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.args.dump());
    // Cleared for each case, so the record checked below belongs to this call alone.
    host.calls.clear();
    auto answer = call("set_panel_figure", each.args);
    ASSERT_TRUE(answer.answered);
    // The answer decides how outcome is read. A bad case that was accepted would still fail, since
    // its record differs from the rejection text.
    if (answer.error.empty()) {
      EXPECT_EQ(answer.value, json(nullptr));
      EXPECT_EQ(host.calls, std::vector<std::string>{each.outcome});
    } else {
      EXPECT_EQ(answer.error, each.outcome);
      EXPECT_TRUE(host.calls.empty());
    }
  }
}

TEST_F(Commands, OnlyThePopoversPageHandsItsStateOverAndTakesItBack) {
  json kept;
  std::optional<std::int64_t> wake;
  std::vector<std::uint64_t> hides;
  // The three handlers write to or read from the locals above by reference, so those locals show
  // whether a command got through to the host.
  host_.hide_popover_after_focus_loss = [&](std::uint64_t shown) { hides.push_back(shown); };
  host_.keep_popover_state = [&](json state, std::optional<std::int64_t> at) {
    kept = std::move(state);
    wake = at;
  };
  host_.take_popover_state = [&] { return json{{"state", kept}, {"events", json::array()}}; };

  EXPECT_EQ(call("keep_popover_state", {{"state", {{"timerOrigin", 7}}}, {"wakeAt", 1765000000000}}).value, json(nullptr));
  // This value does not fit in 32 bits, so it also shows that wakeAt stays 64 bits wide on its way
  // to the handler.
  EXPECT_EQ(wake, 1765000000000);
  // The handler's object is the reply as it stands; the command adds and removes nothing.
  EXPECT_EQ(call("take_popover_state").value, (json{{"state", {{"timerOrigin", 7}}}, {"events", json::array()}}));
  EXPECT_EQ(call("keep_popover_state", {{"state", json::object()}}).value, json(nullptr));
  EXPECT_EQ(wake, std::nullopt) << "no timer, no wake";
  EXPECT_EQ(call("hide_popover_after_focus_loss", {{"shown", 3u}}).value, json(nullptr));
  EXPECT_EQ(hides, std::vector<std::uint64_t>{3});

  // Commands refused by the caller's label, by size or by argument type. The large state is a
  // string of 8 << 20 = 8388608 characters, exactly the limit, so the measured size must include
  // more than the characters, as the quotes of JSON text would.
  const struct {
    std::string_view name;
    json args;
    std::string_view label;
    std::string error;
  } refused[] = {
      {"keep_popover_state", {{"state", 1}}, "preferences", "keep_popover_state is for the popover's page only"},
      {"take_popover_state", nullptr, "preferences", "take_popover_state is for the popover's page only"},
      {"keep_popover_state", {{"state", std::string(8 << 20, 'x')}}, "main",
       "The popover's state is larger than 8388608 bytes"},
      {"keep_popover_state", {{"state", 1}, {"wakeAt", "soon"}}, "main",
       "invalid args `wakeAt` for command `keep_popover_state`: invalid type: string"},
      {"hide_popover_after_focus_loss", {{"shown", 4u}}, "preferences",
       "hide_popover_after_focus_loss is for the popover's page only"},
      {"hide_popover_after_focus_loss", {{"shown", -1}}, "main", "invalid args `shown`"},
  };
  for (const auto& each : refused) {
    SCOPED_TRACE(each.name);
    // A marker that no row sends: if it is still there after the call, the keep handler did not
    // run.
    kept = "untouched";
    auto answer = call(each.name, each.args, nullptr, each.label);
    // Only the start is compared, because some rows give just the beginning of the message.
    EXPECT_EQ(answer.error.substr(0, each.error.size()), each.error);
    EXPECT_EQ(kept, json("untouched"));
  }
  // The one entry is from the accepted call above; neither refused hide reached the handler.
  EXPECT_EQ(hides.size(), 1u);
}

}  // namespace
}  // namespace vantly
