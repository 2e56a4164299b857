/*
 * Checks the key store that works through the security command line tool by putting a shell script
 * of that name first on PATH. Each test arranges the script's exit code and output, calls the
 * store, then reads back the arguments and input that the script recorded. The last test needs no
 * tool and checks how a scope becomes an account name.
 */
#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "services/key_store.h"

namespace vantly {
namespace {

using vantly::testing::read_text;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;
using vantly::testing::write_tool;

constexpr const char* kService = "com.pellam.vantly";

// A stand-in `security` on PATH: records its arguments (one per line) and its
// standard input, then prints and exits as the test arranged.
class SecurityTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each run overwrites argv and stdin, so these files show the latest call only. The script
    // reads its input to the end before it prints, and the signal file makes it kill itself after
    // the output but before the exit code.
    write_tool(tools_.path(), "security",
               "dir=$(dirname \"$0\")\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/argv\"\n"
               "cat > \"$dir/stdin\"\n"
               "[ -f \"$dir/out\" ] && cat \"$dir/out\"\n"
               "[ -f \"$dir/err\" ] && cat \"$dir/err\" >&2\n"
               "[ -f \"$dir/signal\" ] && kill -9 $$\n"
               "exit $(cat \"$dir/code\" 2>/dev/null || echo 0)\n");
    // The system folders stay on PATH because the script itself needs dirname and cat.
    env_.set("PATH", tools_.path().string() + ":/usr/bin:/bin");
  }
  // Writes all three files each time, so no output of an earlier case carries over. The signal
  // file is separate and has to be removed by the test that made it.
  void arrange(int code, const std::string& out = "", const std::string& err = "") {
    write_text(tools_ / "code", std::to_string(code));
    write_text(tools_ / "out", out);
    write_text(tools_ / "err", err);
  }
  std::string argv() { return read_text(tools_ / "argv"); }
  std::string stdin_seen() { return read_text(tools_ / "stdin"); }

  ScratchFolder tools_;
  ScopedEnvironment env_;
  // Created before SetUp() changes PATH, so the tool has to be looked up when a command runs, not
  // when the store is made.
  std::unique_ptr<KeyStore> store_ = make_security_tool_key_store(kService);
};

TEST_F(SecurityTool, LoadRunsFindWithEmptyInputAndMapsTheOutcome) {
  struct Case {
    int code;
    std::string out, err;
    std::optional<std::string> value;
    // When set, the load must fail with this text, even if the text is empty; value is then not
    // looked at.
    std::optional<std::string> error;
  };
  // Exit code 0 with blank output and exit code 44 both mean that there is no entry, while code 1
  // is an error carrying the trimmed error output. In the last case the invalid byte FF becomes
  // the replacement character, EF BF BD in UTF-8; its literal is split because the b would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {0, "rvl_abc123\n", "", "rvl_abc123", std::nullopt},  // the tool's newline is not part of the key
      {0, "", "", std::nullopt, std::nullopt},
      {0, " \t\n", "", std::nullopt, std::nullopt},
      {44, "", "security: SecKeychainSearchCopyNext: The specified item could not be found in the keychain.\n",
       std::nullopt, std::nullopt},
      {1, "", "  security: denied\n", std::nullopt, "security: denied"},
      {1, "", "", std::nullopt, ""},
      {0, "a\xff" "b\n", "", "a\xEF\xBF\xBD" "b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    arrange(c.code, c.out, c.err);
    auto loaded = store_->load_secure_value("revlyst_api_key::team");
    EXPECT_EQ(argv(), "find-generic-password\n-s\ncom.pellam.vantly\n-a\nrevlyst_api_key::team\n-w\n");
    // Empty input also has to be closed input, or the script's cat would wait for more.
    EXPECT_EQ(stdin_seen(), "");
    if (c.error) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), *c.error);
    } else {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_EQ(*loaded, c.value);
    }
  }
}

TEST_F(SecurityTool, StorePassesTheSecretOnStandardInputNeverAsAnArgument) {
  arrange(0);
  ASSERT_TRUE(store_->store_secure_value("revlyst_api_key", "rvl_SeCrEt42").ok());
  // A -w at the end without a value makes the tool prompt for the password, which keeps the secret
  // out of the process list. The -U lets it update an entry that already exists.
  EXPECT_EQ(argv(), "add-generic-password\n-U\n-s\ncom.pellam.vantly\n-a\nrevlyst_api_key\n-w\n");
  EXPECT_EQ(argv().find("rvl_SeCrEt42"), std::string::npos);
  // The tool's prompt asks for the password and then for its confirmation.
  EXPECT_EQ(stdin_seen(), "rvl_SeCrEt42\nrvl_SeCrEt42\n");
}

TEST_F(SecurityTool, StoreAndClearMapTheirOutcomes) {
  struct Case {
    int code;
    bool killed;
    bool store_ok;
    bool clear_ok;
  };
  const Case cases[] = {
      {0, false, true, true},
      {44, false, false, true},  // store: an error; clear: nothing to remove is fine
      {45, false, false, false},
      {0, true, false, false},  // killed by a signal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    arrange(c.code, "", "security: the tool said so\n");
    if (c.killed) write_text(tools_ / "signal", "");
    auto stored = store_->store_secure_value("revlyst_api_key", "v");
    auto cleared = store_->clear_secure_value("revlyst_api_key");
    // Both calls have run by now, so the recorded arguments and input are those of the clear.
    EXPECT_EQ(argv(), "delete-generic-password\n-s\ncom.pellam.vantly\n-a\nrevlyst_api_key\n");
    EXPECT_EQ(stdin_seen(), "");
    EXPECT_EQ(stored.ok(), c.store_ok);
    EXPECT_EQ(cleared.ok(), c.clear_ok);
    if (!c.store_ok) {
      // The script writes its error output before it kills itself, so the killed case carries the
      // same text as the others.
      EXPECT_EQ(stored.error(), "security: the tool said so");
    }
    if (!c.clear_ok) {
      EXPECT_EQ(cleared.error(), "security: the tool said so");
    }
    // Left in place, this file would kill the tool in the next case too.
    std::filesystem::remove(tools_ / "signal");
  }
}

TEST_F(SecurityTool, AMissingToolFailsEveryRoutineWithTheStartFailure) {
  // An empty folder as the whole PATH leaves no tool to find, not even a real one on the machine.
  ScratchFolder empty;
  ScopedEnvironment no_tool;
  no_tool.set("PATH", empty.path().string());
  const std::string expected = "No such file or directory (os error 2)";
  auto loaded = store_->load_secure_value("revlyst_api_key");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), expected);
  EXPECT_EQ(store_->store_secure_value("revlyst_api_key", "v").error(), expected);
  EXPECT_EQ(store_->clear_secure_value("revlyst_api_key").error(), expected);
}

TEST(ScopedAccount, TrimsTheScopeAndFallsBackToTheUnscopedEntry) {
  // Only the outer white space is dropped: "  team \n" gives the same account as "team", while the
  // capital in "Team" and the inner space in "a b" count. A scope that is blank after trimming
  // uses the unscoped entry.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "revlyst_api_key"},
      {"", "revlyst_api_key"},
      {" \t\n", "revlyst_api_key"},
      // A scope's account carries the SHA-256 of the trimmed scope, never the scope itself.
      {"team", "revlyst_api_key::ca8b22d0db83a22db163b560b3e4e51527e533d31d067b614a0c33c4d2df8432"},
      {"  team \n", "revlyst_api_key::ca8b22d0db83a22db163b560b3e4e51527e533d31d067b614a0c33c4d2df8432"},
      {"Team", "revlyst_api_key::5985039f106df054b43c3529139613bf7c2372937539f344c7c5ee47d00a0d63"},
      {"a b", "revlyst_api_key::c8687a08aa5d6ed2044328fa6a697ab8e96dc34291e8c2034ae8c38e6fcc6d65"},
  };
  for (const auto& [scope, account] : cases) {
    EXPECT_EQ(scoped_secure_api_key_account(scope), account) << scope.value_or("<none>");
  }
}

}  // namespace
}  // namespace vantly
