// The Linux key store against a real secret service: a private session bus
// with gnome-keyring-daemon in a scratch home, started once per test process.
#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scratch_folder.h"
#include "services/command_line_tool.h"
#include "services/key_store.h"

extern char** environ;

namespace vantly {
namespace {

using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;

constexpr const char* kService = "com.pellam.vantly.test";

// Spawns a program found on PATH with the current environment, optionally wiring its standard
// input and output to the given descriptors. Returns the process id, or -1 when it could not be
// started; the caller ends the process with stop().
pid_t start(const std::vector<std::string>& args, int stdin_fd = -1, int stdout_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 0 or 1 does not inherit close-on-exec, so the child keeps it while
  // the pipe's original ends close.
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  std::vector<char*> argv;
  // posix_spawnp wants writable char pointers, so argv points into these copies, which must
  // outlive the call.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  // A failed start leaves -1 here, and kill() with -1 or 0 would signal many processes instead of
  // one.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Waiting reaps the child and makes sure it is gone before the caller takes away what it was
  // using.
  waitpid(pid, nullptr, 0);
}

// Runs each test against one shared bus and keyring. GoogleTest makes a new fixture object for
// each test, so the daemons' state is static while store_ is rebuilt each time. Entries outlive
// the test that stored them, because the keyring is shared.
class SecretService : public ::testing::Test {
 protected:
  // A failure here fails every test of the suite (rather than skipping them).
  static void SetUpTestSuite() { setup_error_ = start_secret_service(); }
  void SetUp() override { ASSERT_EQ(setup_error_, "") << "no secret service for the test"; }

  // Brings up the home folder, the bus and the keyring in that order, since each needs the one
  // before. Returns an empty text on success, otherwise the reason, which SetUp() then reports for
  // each test.
  static std::string start_secret_service() {
    home_ = new ScratchFolder;
    env_ = new ScopedEnvironment;
    auto runtime = home_->path() / "run";
    std::filesystem::create_directories(runtime);
    // The runtime directory has to be private to its owner, so the permissions are replaced with
    // owner-only access.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    env_->set("HOME", home_->path().string())
        .set("XDG_DATA_HOME", (home_->path() / "data").string())
        .set("XDG_RUNTIME_DIR", runtime.string());

    // The bus prints its address on the pipe once it listens.
    int address_pipe[2];
    if (pipe2(address_pipe, O_CLOEXEC) != 0) return "pipe";
    bus_ = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, -1, address_pipe[1]);
    // With the parent's writing end closed, the read loop below sees the end of the pipe if the
    // bus exits without printing an address, instead of waiting forever.
    close(address_pipe[1]);
    std::string address;
    char c;
    while (bus_ > 0 && read(address_pipe[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    close(address_pipe[0]);
    if (address.empty()) return "dbus-daemon could not be started";
    // Must be set before the keyring daemon and dbus-send start, as they find the bus through the
    // environment they inherit.
    env_->set("DBUS_SESSION_BUS_ADDRESS", address);

    // The login keyring is created and unlocked with the password on stdin.
    // Close-on-exec, or the daemon would hold the writing end and never see
    // the end of the password.
    int password_pipe[2];
    if (pipe2(password_pipe, O_CLOEXEC) != 0) return "pipe";
    keyring_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, password_pipe[0]);
    close(password_pipe[0]);
    bool written = write(password_pipe[1], "test", 4) == 4;
    close(password_pipe[1]);
    if (keyring_ <= 0 || !written) return "gnome-keyring-daemon could not be started";
    // Polls up to 100 times, 50 ms apart, so it waits about five seconds plus the time the checks
    // themselves take.
    for (int i = 0; i < 100 && !secret_service_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!secret_service_ready()) return "the secret service did not appear on the bus";
    return "";
  }

  static void TearDownTestSuite() {
    // The client lets go of its connection while the bus still runs. The keyring then stops before
    // the bus it talks to, and the home folder goes last, when no daemon uses it. After a setup
    // that failed early, stop() skips the missing processes and deleting a null pointer does
    // nothing.
    secret_service_disconnect();
    stop(keyring_);
    stop(bus_);
    delete env_;
    delete home_;
  }

  // Asks the bus itself whether the secrets name has an owner; this question does not make the bus
  // start a service.
  static bool secret_service_ready() {
    auto run = run_tool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                      "string:org.freedesktop.secrets"});
    return run && run->out.find("boolean true") != std::string::npos;
  }

  static inline std::string setup_error_;
  static inline ScratchFolder* home_ = nullptr;
  static inline ScopedEnvironment* env_ = nullptr;
  static inline pid_t bus_ = -1;
  static inline pid_t keyring_ = -1;
  // Built with the fixture object, after SetUpTestSuite() has put the bus address in the
  // environment.
  std::unique_ptr<KeyStore> store_ = make_secret_service_key_store(kService);
};

TEST_F(SecretService, StoresLoadsReplacesAndClearsIndependentEntries) {
  // One key is a prefix of the other, so a lookup that matched loosely would mix the two entries
  // up.
  const std::string unscoped = "revlyst_api_key", scoped = "revlyst_api_key::team";
  ASSERT_TRUE(store_->clear_secure_value(unscoped).ok());  // nothing there: still fine
  auto absent = store_->load_secure_value(unscoped);
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_EQ(*absent, std::nullopt);

  ASSERT_TRUE(store_->store_secure_value(unscoped, "rvl_first").ok());
  ASSERT_TRUE(store_->store_secure_value(unscoped, "rvl_second").ok());
  ASSERT_TRUE(store_->store_secure_value(scoped, "rvl_team").ok());
  EXPECT_EQ(*store_->load_secure_value(unscoped), "rvl_second");
  EXPECT_EQ(*store_->load_secure_value(scoped), "rvl_team");

  ASSERT_TRUE(store_->clear_secure_value(scoped).ok());
  EXPECT_EQ(*store_->load_secure_value(scoped), std::nullopt);
  EXPECT_EQ(*store_->load_secure_value(unscoped), "rvl_second");
  ASSERT_TRUE(store_->clear_secure_value(unscoped).ok());
  EXPECT_EQ(*store_->load_secure_value(unscoped), std::nullopt);
}

TEST_F(SecretService, ItemsCarryServiceAndAccountAndBlankDataReadsAsNone) {
  ASSERT_TRUE(store_->store_secure_value("revlyst_api_key::x", "rvl_visible").ok());
  // Another client finds the item by the two attributes alone.
  auto lookup = run_tool("secret-tool", {"lookup", "service", kService, "account", "revlyst_api_key::x"});
  ASSERT_TRUE(lookup.ok()) << lookup.error();
  // The comparison is exact, so nothing may be added to the secret when it is stored.
  EXPECT_EQ(lookup->out, "rvl_visible");

  // Storing a blank value succeeds, yet loading treats it as no value at all.
  ASSERT_TRUE(store_->store_secure_value("revlyst_api_key::x", "  \n").ok());
  EXPECT_EQ(*store_->load_secure_value("revlyst_api_key::x"), std::nullopt);
  ASSERT_TRUE(store_->store_secure_value("revlyst_api_key::x", "").ok());
  EXPECT_EQ(*store_->load_secure_value("revlyst_api_key::x"), std::nullopt);
}

// Attributes and labels are readable without unlocking the keyring: the
// identity key in a scope must not be among them.
TEST_F(SecretService, AScopedKeysItemShowsNoIdentityKey) {
  const std::string identity_key = "Qm9yaW5nIGJ1dCBzZWNyZXQgaWRlbnRpdHkga2V5IQA";
  const std::string scope = identity_key + "::me@host";
  ASSERT_TRUE(store_api_key(*store_, "rvl_scoped", scope).ok());
  auto search = run_tool("secret-tool", {"search", "--all", "service", kService});
  ASSERT_TRUE(search.ok()) << search.error();
  // Both output streams are searched, and the newline between them keeps their texts from joining
  // into one.
  const std::string shown = search->out + "\n" + search->err;
  // Finding the account first proves that the item was listed; without it the next check would
  // also pass on an empty listing.
  EXPECT_NE(shown.find("attribute.account = " + scoped_secure_api_key_account(scope)), std::string::npos) << shown;
  EXPECT_EQ(shown.find(identity_key), std::string::npos) << shown;
  EXPECT_EQ(*load_api_key(*store_, scope), "rvl_scoped");
  ASSERT_TRUE(clear_api_key(*store_, scope).ok());
}

}  // namespace
}  // namespace vantly
