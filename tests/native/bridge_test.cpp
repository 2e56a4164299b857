/*
 * Sends page calls through the shell's bridge against a fake host and checks both sides of the
 * exchange: the Result handed to the reply callback, and what the host recorded, such as opened
 * addresses, window scripts or the quit code. The fixture opens the main window first, because
 * calls are made in the name of a window. The fetch test builds its own shell, so that its
 * configuration can name a local HTTPS server. The last test checks the script text that carries
 * an event into a page.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "https_test_server.h"
#include "platform/fake/fake_host.h"
#include "shell/app_shell.h"
#include "shell/popover.h"
#include "shell/preferences_window.h"

namespace vantly {
namespace {

using namespace platform;
using nlohmann::json;

// Members are built in declaration order, so the context and the host exist before the shell that
// takes them, and outlive it on the way down.
struct BridgeTest : ::testing::Test {
  AppContext context = *build_context();
  FakeHost host;
  AppShell shell{host, context, SetupSteps{}};

  void SetUp() override {
    ASSERT_TRUE(host.create_window(popover_window_spec(context.config)));
    // Drops what creating the window recorded, so that a test counts just the host calls it causes
    // itself.
    host.calls.clear();
  }

  // Calls as a page of `label` and returns what the reply carried.
  Result<json> call(std::string command, json args = nullptr, std::string label = "main", bool embedded = true) {
    // Suits commands that reply before handle returns: the callback writes to this local by
    // reference, and nothing here waits for it.
    std::optional<Result<json>> answer;
    shell.bridge().handle(PageCall{label, embedded, std::move(command), std::move(args)},
                          [&](Result<json> r) { answer = std::move(r); });
    // Silence becomes an error result as well, so a test that must tell a refusal from a missing
    // reply also checks the error text.
    if (!answer) return fail("no reply");
    return *answer;
  }
};

TEST_F(BridgeTest, HostServicesAreRefusedOutsideTheEmbeddedPagesAndWindows) {
  // The same call succeeds from the embedded main page first, so the next two refusals can come
  // just from the page's origin or the window label.
  EXPECT_TRUE(call("plugin:app|version").ok());
  EXPECT_EQ(*call("plugin:app|version"), json("1.0.2"));
  EXPECT_FALSE(call("plugin:app|version", nullptr, "main", false));
  EXPECT_FALSE(call("plugin:app|version", nullptr, "other"));
  // Page and window are acceptable here; it is the command name that is refused.
  EXPECT_FALSE(call("plugin:shell|execute", json{{"program", "sh"}}));
  EXPECT_FALSE(call("open_preferences", nullptr, "main", false));
  // A refusal has to come before the command acts, so no window may have appeared.
  EXPECT_FALSE(host.has_window("preferences"));
}

TEST_F(BridgeTest, OpenerAdmitsOnlyItsSchemes) {
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://revlyst.com/x"}}));
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:support@vantly.app"}}));
  auto refused = call("plugin:opener|open_url", {{"url", "ftp://example.com/"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("outside the permitted scope"), std::string::npos);
  // The https and mailto calls leave one "open " entry apiece; a third would mean the ftp address
  // reached the host despite the error.
  EXPECT_EQ(std::count_if(host.calls.begin(), host.calls.end(), [](auto& c) { return c.starts_with("open "); }), 2);
}

TEST_F(BridgeTest, EventsReachEveryPageOrOnlyTheTarget) {
  ASSERT_TRUE(call("open_preferences"));
  // Opening preferences may have run scripts in either window; clearing them lets the comparisons
  // below be exact.
  host.windows.at("main").scripts.clear();
  host.windows.at("preferences").scripts.clear();

  ASSERT_TRUE(call("plugin:event|emit", {{"event", "startups-changed"}, {"payload", {"a"}}}, "preferences"));
  // The last argument is the sender's label, not the receiver's, so both windows get the identical
  // script.
  const std::string expected = R"(window.__vantly && window.__vantly.receive("startups-changed", ["a"], "preferences");)";
  EXPECT_EQ(host.windows.at("main").scripts, std::vector<std::string>{expected});
  EXPECT_EQ(host.windows.at("preferences").scripts, std::vector<std::string>{expected});

  ASSERT_TRUE(call("plugin:event|emit_to", {{"target", "main"}, {"event", "x"}, {"payload", nullptr}}, "preferences"));
  // Main now holds the broadcast and the targeted event, while preferences stays at the one
  // broadcast even though it sent both.
  EXPECT_EQ(host.windows.at("main").scripts.size(), 2u);
  EXPECT_EQ(host.windows.at("preferences").scripts.size(), 1u);

  // An event without a name is refused, whatever its payload.
  EXPECT_FALSE(call("plugin:event|emit", {{"payload", 1}}));
}

TEST_F(BridgeTest, WindowOperationsDefaultToTheCallersWindow) {
  ASSERT_TRUE(call("plugin:window|show"));
  EXPECT_EQ(*call("plugin:window|is_visible"), json(true));
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(*call("plugin:window|outer_size"), (json{{"width", 310}, {"height", 580}}));
  ASSERT_TRUE(call("plugin:window|hide"));
  EXPECT_EQ(*call("plugin:window|is_visible"), json(false));
  EXPECT_FALSE(call("plugin:window|show", {{"label", "preferences"}}));  // not created yet
}

TEST_F(BridgeTest, ProgramCommandsOpenPreferencesAndQuit) {
  EXPECT_EQ(*call("open_preferences"), json(nullptr));
  EXPECT_TRUE(host.has_window("preferences"));
  EXPECT_EQ(*call("quit_app"), json(nullptr));
  EXPECT_EQ(host.quit_code, std::nullopt);  // the answer goes out first
  // Quitting is queued on the host, so the exit code appears once the posted work runs.
  host.run_posted();
  EXPECT_EQ(host.quit_code, 0);
  auto unknown = call("make_coffee");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "command make_coffee not found");
}

TEST_F(BridgeTest, WritesFilesAndRejectsBadArguments) {
  const auto path = std::filesystem::temp_directory_path() / "vantly-bridge-test.bin";
  // The fake dialog answers with this path, and that answer is what permits the window to write
  // there.
  host.next_save_path = path.string();
  ASSERT_TRUE(call("plugin:dialog|save", {{"defaultPath", "x.bin"}}));
  // "*" is not Base64. The failed call does not use up the permission, since the next write
  // succeeds without another dialog.
  EXPECT_FALSE(call("plugin:fs|write_file", {{"path", path.string()}, {"dataBase64", "*"}}));
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", path.string()}, {"dataBase64", "aGVsbG8="}}));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  std::filesystem::remove(path);

  // The dialog has to choose this path too, or the write would be refused for lack of permission
  // and never reach the file system error.
  host.next_save_path = "/no/such/folder/x";
  ASSERT_TRUE(call("plugin:dialog|save", {{"defaultPath", "x"}}));
  auto failed = call("plugin:fs|write_file", {{"path", "/no/such/folder/x"}, {"dataBase64", ""}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("failed to write /no/such/folder/x")) << failed.error();
  EXPECT_FALSE(call("plugin:fs|write_file", {{"dataBase64", ""}}));
}

TEST_F(BridgeTest, WritesOnlyTheFileTheWindowsLastSaveDialogChoseAndOnlyOnce) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string chosen = (folder / "vantly-bridge-chosen.png").string();
  const std::string other = (folder / "vantly-bridge-other.png").string();
  const json data = "aGVsbG8=";
  // Varies just path and window, so that a refusal below can be traced to one of the two.
  auto write = [&](const std::string& path, const std::string& label = "main") {
    return call("plugin:fs|write_file", {{"path", path}, {"dataBase64", data}}, label);
  };

  auto unchosen = write(chosen);  // no dialog yet
  ASSERT_FALSE(unchosen);
  EXPECT_EQ(unchosen.error(), "plugin:fs|write_file not allowed: \"" + chosen +
                                  "\" is not the file this window's last save dialog chose");
  host.next_save_path = chosen;
  ASSERT_TRUE(call("plugin:dialog|save", {{"defaultPath", "share.png"}}));
  // Neither of these refusals spends the permission: the correct write after them still succeeds.
  EXPECT_FALSE(write(other));                  // another path
  EXPECT_FALSE(write(chosen, "preferences"));  // another window
  EXPECT_TRUE(write(chosen));
  EXPECT_FALSE(write(chosen));  // once
  EXPECT_FALSE(std::filesystem::exists(other));

  // A cancelled dialog leaves nothing to write to.
  ASSERT_TRUE(call("plugin:dialog|save", {{"defaultPath", "share.png"}}));
  // The dialog before this one permitted the path again; a cancelled dialog must withdraw that,
  // not leave the earlier choice standing.
  host.next_save_path = std::nullopt;
  ASSERT_TRUE(call("plugin:dialog|save", {{"defaultPath", "share.png"}}));
  EXPECT_FALSE(write(chosen));
  std::filesystem::remove(chosen);
}

TEST_F(BridgeTest, SaveDialogAnswersThePathOrNull) {
  // No path has been set on the fake host, which stands for a cancelled dialog: a successful null,
  // not an error.
  EXPECT_EQ(*call("plugin:dialog|save", {{"defaultPath", "vantly-logs.log"}}), json(nullptr));
  host.next_save_path = "/tmp/out.log";
  EXPECT_EQ(*call("plugin:dialog|save", {{"defaultPath", "vantly-logs.log"}}), json("/tmp/out.log"));
}

TEST_F(BridgeTest, FetchIsRefusedOutsideHttpsBeforeAnyConnection) {
  auto refused = call("plugin:http|fetch", {{"url", "http://127.0.0.1:9/"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("outside the permitted scope"), std::string::npos);
  // {"x"} becomes the JSON array ["x"], whose element is not a name and value pair, so the error
  // names the argument.
  auto malformed = call("plugin:http|fetch", {{"url", "https://127.0.0.1:9/"}, {"headers", {"x"}}});
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("invalid args `headers`"), std::string::npos);
  // Nothing listens on the discard port: the rejection carries the client's text.
  auto unanswered = call("plugin:http|fetch", {{"url", "https://127.0.0.1:9/"}});
  ASSERT_FALSE(unanswered);
  EXPECT_FALSE(unanswered.error().empty());
}

TEST(BridgeFetch, AnswersWithStatusHeadersAndBody) {
  testing::HttpsTestServer server;
  server.routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen-Token", req.get_header_value("X-Token"));
    // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte that "(" is not, so these
    // bytes cannot go into a JSON string unchanged.
    res.set_header("X-Odd", "\xff\xc3(");  // not UTF-8
    res.set_content("got:" + req.body, "text/plain");
  });
  server.start();
  AppContext context = *build_context();
  // Lets the client accept the certificate of the local test server.
  context.config.extra_ca_file = testing::test_ca_file().string();
  // Page fetches reach loopback only on a host the build configuration names.
  context.config.revlyst_api_base_url = server.url("");
  FakeHost host;
  ASSERT_TRUE(host.create_window(popover_window_spec(context.config)));
  AppShell shell(host, context, SetupSteps{});
  std::optional<Result<json>> answer;
  shell.bridge().handle(PageCall{"main", true, "plugin:http|fetch",
                                 {{"url", server.url("/echo")},
                                  {"method", "POST"},
                                  {"headers", json::array({json::array({"X-Token", "abc"})})},
                                  {"bodyBase64", "aGk="}}},
                        [&](Result<json> r) { answer = std::move(r); });
  ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no reply");
  const json& response = answer->value();
  EXPECT_EQ(response["status"], 201);
  EXPECT_EQ(response["statusText"], "Created");
  EXPECT_EQ(response["url"], server.url("/echo"));
  // The request body "aGk=" decodes to "hi", which the route echoes after "got:".
  EXPECT_EQ(response["bodyBase64"], "Z290Omhp");  // "got:hi"
  bool token_seen = false;
  std::string odd;
  for (const auto& header : response["headers"]) {
    std::string name = header[0];
    // Header names are case-insensitive, so they are compared in lower case. The unsigned char
    // parameter matters because tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    token_seen |= name == "x-seen-token" && header[1] == "abc";
    if (name == "x-odd") odd = header[1];
  }
  EXPECT_TRUE(token_seen);
  // One character per byte (U+00FF U+00C3 "("), as a browser's fetch reads header bytes.
  EXPECT_EQ(odd, "\xc3\xbf\xc3\x83(");
}

// The quote in the name is escaped and the newline becomes a backslash and an n, which keeps the
// script on one line; "</script>" passes through unchanged.
TEST(EventScript, EscapesWhatItCarries) {
  EXPECT_EQ(event_script("a\"b", json{{"k", "</script>\n"}}, "main"),
            R"(window.__vantly && window.__vantly.receive("a\"b", {"k":"</script>\n"}, "main");)");
}

}  // namespace
}  // namespace vantly
