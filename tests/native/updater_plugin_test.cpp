/*
 * Drives the updater as a page would: commands pass through the bridge to an UpdaterService that
 * talks to a local HTTPS server, and the tests check the replies, the scripts sent to each window
 * and the files on disk. A check yields a handle, the rid; a download fills it and an install uses
 * it to replace the app folder, while download_and_install does both in one call. The server reads
 * the fixture's body member to decide how much of the archive to send, so a test sets it before it
 * downloads.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "https_test_server.h"
#include "platform/fake/fake_host.h"
#include "services/updater/updater_service.h"
#include "update_fixture.h"

namespace vantly::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::FakeHost;
using platform::PageCall;

// The page's road through the bridge: check, download with events, install.
class UpdaterPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed program holds "old" and the released one a script that echoes new, so its
    // content tells whether an install took place.
    testing::write_file(app() / "vantly", "old", true);
    testing::mark_bundle(app());
    testing::write_file(release.path() / "Vantly" / "vantly", "#!/bin/sh\necho new\n", true);
    update = testing::make_signed_update(release.path() / "Vantly", "1.1.0", testing::update_key());
    // This is the path the endpoint template below gives for linux, x86_64 and 1.0.2; the route
    // and the settings must change together.
    server.routes().Get("/update/linux/x86_64/1.0.2", [this](const httplib::Request&, httplib::Response& res) {
      json manifest{{"version", "1.1.0"},
                    {"notes", "Faster cards"},
                    {"platforms", {{"linux-x86_64", {{"url", server.url("/Vantly.tar.gz")}, {"signature", update.signature}}}}}};
      res.set_content(manifest.dump(), "application/json");
    });
    server.routes().Get("/Vantly.tar.gz", [this](const httplib::Request&, httplib::Response& res) { serve(res); });
    server.start();
    // Two windows, so that tests can tell the caller, which gets the events and owns the handle,
    // from a bystander.
    for (const char* label : {"main", "preferences"}) ASSERT_TRUE(host.create_window({.label = label}));

    UpdaterSettings settings{.endpoints = {server.url("/update/{{target}}/{{arch}}/{{current_version}}")},
                             .pubkey = testing::update_key().public_key_base64,
                             .current_version = "1.0.2",
                             .platform = {"linux", "x86_64", "folder", BundleLayout::install_folder},
                             .bundle_marker = testing::kBundleMarker,
                             .tls = http::TlsSettings{testing::test_ca_file().string()}};
    bridge.set_commands({.updater = std::make_shared<UpdaterService>(settings, app() / "vantly")});
  }

  fs::path app() const { return installed.path() / "Vantly"; }

  // How the archive is sent: whole, or cut off after half of its bytes with
  // the connection closed.
  enum class Body { whole, cut_with_length, cut_chunked, cut_without_length };

  void serve(httplib::Response& res) {
    // Points into the fixture, not at a local, because httplib calls the providers after this
    // function has returned.
    const std::string* bytes = &update.bytes;
    const size_t cut_at = bytes->size() / 2;
    // Sends up to 1 KiB at a time and gives up (closing the connection) at the cut.
    auto send = [bytes, cut_at](size_t offset, httplib::DataSink& sink) {
      // The last piece is trimmed to the cut: of 2600 bytes, 1024 and 276 go out, and the call at
      // offset 1300 returns false.
      if (offset >= cut_at) return false;
      sink.write(bytes->data() + offset, std::min<size_t>(1024, cut_at - offset));
      return true;
    };
    switch (body) {
      case Body::whole:
        res.set_content(*bytes, "application/octet-stream");
        break;
      case Body::cut_with_length:
        // Announces the full size although send stops at half of it.
        res.set_content_provider(bytes->size(), "application/octet-stream",
                                 [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); });
        break;
      case Body::cut_chunked:
        res.set_chunked_content_provider("application/octet-stream", send);
        break;
      case Body::cut_without_length:
        // With neither a length nor chunks, the close of the connection is the only mark of the
        // body's end.
        res.set_content_provider("application/octet-stream", send);
        break;
    }
  }

  // Everything in the install folder's parent, so that leftovers show.
  std::vector<std::string> names_beside_the_app() const {
    // The order of a directory listing is not fixed, so a comparison with more than one name would
    // need sorting first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(installed.path())) names.push_back(entry.path().filename());
    return names;
  }

  // Sends one command as the given window and returns its reply. The reply may come at once or
  // from work posted to the host, which run_posted carries out; if there is still none, the call
  // fails with "no reply" instead of waiting. The callback writes to a local, so it must not run
  // after this returns.
  Result<json> call(const std::string& command, json args = nullptr, const std::string& label = "preferences") {
    std::optional<Result<json>> answer;
    bridge.handle(PageCall{label, true, command, std::move(args)}, [&](Result<json> r) { answer = std::move(r); });
    host.run_posted();
    if (!answer) return fail("no reply");
    return *answer;
  }

  // Members are destroyed in reverse order: the bridge goes before the host it refers to, and the
  // server before the archive and folders its handlers use.
  Body body = Body::whole;
  testing::TempFolder installed, release;
  testing::SignedArchive update;
  testing::HttpsTestServer server;
  FakeHost host;
  Bridge bridge{host};
};

TEST_F(UpdaterPlugin, ChecksDownloadsWithEventsToTheCallerAndInstalls) {
  auto offer = call("plugin:updater|check");
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_EQ((*offer)["version"], "1.1.0");
  EXPECT_EQ((*offer)["currentVersion"], "1.0.2");
  EXPECT_EQ((*offer)["body"], "Faster cards");
  EXPECT_EQ((*offer)["date"], nullptr);
  EXPECT_EQ((*offer)["rawJson"]["notes"], "Faster cards");
  json rid = (*offer)["rid"];

  // These three calls must fail without spending the offer, since the download below uses the same
  // rid.
  EXPECT_FALSE(call("plugin:updater|install", {{"rid", rid}}).ok()) << "nothing downloaded yet";
  EXPECT_FALSE(call("plugin:updater|download", {{"rid", rid}}, "main").ok()) << "another window's handle";
  EXPECT_FALSE(call("plugin:updater|download", json::object()).ok());

  auto downloaded = call("plugin:updater|download", {{"rid", rid}});
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  // The reply carries no data: the archive stays with the service until the install.
  EXPECT_EQ(*downloaded, nullptr);
  const auto& scripts = host.windows.at("preferences").scripts;
  ASSERT_GE(scripts.size(), 3u);
  // nlohmann::json writes object keys in sorted order, so "data" comes before "event" and the
  // search text can stop right after the length.
  EXPECT_NE(scripts.front().find(R"("updater-download", {"data":{"contentLength":)" + std::to_string(update.bytes.size())),
            std::string::npos)
      << scripts.front();
  EXPECT_NE(scripts.back().find(R"("updater-download", {"event":"Finished"})"), std::string::npos) << scripts.back();
  // The events went to the window that asked and to no other.
  EXPECT_TRUE(host.windows.at("main").scripts.empty());

  auto done = call("plugin:updater|install", {{"rid", rid}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_file(app() / "vantly"), "#!/bin/sh\necho new\n");
  EXPECT_FALSE(call("plugin:updater|install", {{"rid", rid}}).ok()) << "a handle is spent by its install";
}

TEST_F(UpdaterPlugin, ADownloadCutOffMidBodyFailsAndInstallsNothing) {
  const struct {
    Body body;
    const char* error;  // part of the failure the page is given
    bool finished;      // whether the page saw the transfer end
  } cases[] = {
      // curl knows how much is missing when the length or the chunks say so.
      {Body::cut_with_length, "The update download was cut off after ", false},
      {Body::cut_chunked, "The update download was cut off after ", false},
      // A body that ends at the connection's close looks whole: the signature
      // is what catches it.
      {Body::cut_without_length, "the update's signature does not match the downloaded archive", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.body));
    // Set before the download, as the handler reads it when the archive is requested.
    body = c.body;
    auto offer = call("plugin:updater|check");
    ASSERT_TRUE(offer.ok()) << offer.error();
    json rid = (*offer)["rid"];
    // Drops the scripts of earlier rounds, so that front() and back() belong to this download.
    host.windows.at("preferences").scripts.clear();

    auto downloaded = call("plugin:updater|download_and_install", {{"rid", rid}});
    ASSERT_FALSE(downloaded.ok());
    EXPECT_NE(downloaded.error().find(c.error), std::string::npos) << downloaded.error();
    // The page saw the download start, and finish only when the transfer looked whole.
    const auto& scripts = host.windows.at("preferences").scripts;
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(scripts.front().find(R"("event":"Started")"), std::string::npos) << scripts.front();
    // Compares two truths, so the row also fails when Finished is sent for a transfer that curl
    // saw break off.
    EXPECT_EQ(scripts.back().find(R"("event":"Finished")") != std::string::npos, c.finished) << scripts.back();
    // Nothing was kept for an install, nothing moved and nothing left beside the app.
    auto installed_anyway = call("plugin:updater|install", {{"rid", rid}});
    ASSERT_FALSE(installed_anyway.ok());
    // The handle is still known but holds no archive; this wording sets it apart from a handle
    // that does not exist.
    EXPECT_EQ(installed_anyway.error(), "the update has not been downloaded");
    EXPECT_EQ(testing::read_file(app() / "vantly"), "old");
    // A temporary folder or backup left by the attempt would show up as a second name.
    EXPECT_EQ(names_beside_the_app(), std::vector<std::string>{"Vantly"});
  }

  // The same offer downloads and installs once the server sends it whole.
  body = Body::whole;
  auto offer = call("plugin:updater|check");
  ASSERT_TRUE(offer.ok()) << offer.error();
  auto done = call("plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_file(app() / "vantly"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(names_beside_the_app(), std::vector<std::string>{"Vantly"});
}

// Run from a build tree or a shared folder, the app still hears of the
// update, but installing it replaces nothing there.
TEST_F(UpdaterPlugin, AnAppNotInstalledFromItsBundleIsOfferedTheUpdateButKeptAsItIs) {
  // Takes away the marker SetUp wrote, so the folder no longer counts as installed from a bundle,
  // though the program in it is the same.
  fs::remove(app() / ".vantly-bundle");
  // Replacing the folder would lose this file, so its survival shows that nothing was swapped.
  testing::write_file(app() / "notes.txt", "the user's own");
  const std::string refused = "Vantly was not installed from its bundle; install the new version with scripts/install";

  auto offer = call("plugin:updater|check");
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_EQ((*offer)["version"], "1.1.0");
  auto in_one = call("plugin:updater|download_and_install", {{"rid", (*offer)["rid"]}});
  ASSERT_FALSE(in_one.ok());
  EXPECT_EQ(in_one.error(), refused);

  // The download is allowed and only the install is refused, also when the two are called apart.
  // The rid still works after the refused call above.
  ASSERT_TRUE(call("plugin:updater|download", {{"rid", (*offer)["rid"]}}).ok());
  auto installed = call("plugin:updater|install", {{"rid", (*offer)["rid"]}});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), refused);

  EXPECT_EQ(testing::read_file(app() / "vantly"), "old");
  EXPECT_EQ(testing::read_file(app() / "notes.txt"), "the user's own");
  EXPECT_EQ(names_beside_the_app(), std::vector<std::string>{"Vantly"});
}

}  // namespace
}  // namespace vantly::updater
