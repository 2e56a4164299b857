#include "services/updater/updater_plugin.h"

#include <gtest/gtest.h>

#include "https_test_server.h"
#include "platform/fake/fake_host.h"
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
    testing::write_file(app() / "vantly", "old", true);
    testing::write_file(release.path() / "Vantly" / "vantly", "#!/bin/sh\necho new\n", true);
    update = testing::make_signed_update(release.path() / "Vantly", "1.1.0", testing::update_key());
    server.routes().Get("/update/linux/x86_64/1.0.2", [this](const httplib::Request&, httplib::Response& res) {
      json manifest{{"version", "1.1.0"},
                    {"notes", "Faster cards"},
                    {"platforms", {{"linux-x86_64", {{"url", server.url("/Vantly.tar.gz")}, {"signature", update.signature}}}}}};
      res.set_content(manifest.dump(), "application/json");
    });
    server.routes().Get("/Vantly.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(update.bytes, "application/octet-stream");
    });
    server.start();
    for (const char* label : {"main", "preferences"}) ASSERT_TRUE(host.create_window({.label = label}));

    UpdaterSettings settings{.endpoints = {server.url("/update/{{target}}/{{arch}}/{{current_version}}")},
                             .pubkey = testing::update_key().public_key_base64,
                             .current_version = "1.0.2",
                             .platform = {"linux", "x86_64", "folder", BundleLayout::install_folder},
                             .tls = http::TlsSettings{testing::test_ca_file().string()}};
    add_updater_plugin(bridge, host, std::make_shared<UpdaterService>(settings, app() / "vantly"));
  }

  fs::path app() const { return installed.path() / "Vantly"; }

  Result<json> call(const std::string& command, json args = nullptr, const std::string& label = "preferences") {
    std::optional<Result<json>> answer;
    bridge.handle(PageCall{label, true, command, std::move(args)}, [&](Result<json> r) { answer = std::move(r); });
    host.run_posted();
    if (!answer) return fail("no reply");
    return *answer;
  }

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

  EXPECT_FALSE(call("plugin:updater|install", {{"rid", rid}}).ok()) << "nothing downloaded yet";
  EXPECT_FALSE(call("plugin:updater|download", {{"rid", rid}}, "main").ok()) << "another window's handle";
  EXPECT_FALSE(call("plugin:updater|download", json::object()).ok());

  auto downloaded = call("plugin:updater|download", {{"rid", rid}});
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(*downloaded, nullptr);
  const auto& scripts = host.windows.at("preferences").scripts;
  ASSERT_GE(scripts.size(), 3u);
  EXPECT_NE(scripts.front().find(R"("updater-download", {"data":{"contentLength":)" + std::to_string(update.bytes.size())),
            std::string::npos)
      << scripts.front();
  EXPECT_NE(scripts.back().find(R"("updater-download", {"event":"Finished"})"), std::string::npos) << scripts.back();
  EXPECT_TRUE(host.windows.at("main").scripts.empty());

  auto done = call("plugin:updater|install", {{"rid", rid}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_file(app() / "vantly"), "#!/bin/sh\necho new\n");
  EXPECT_FALSE(call("plugin:updater|install", {{"rid", rid}}).ok()) << "a handle is spent by its install";
}

}  // namespace
}  // namespace vantly::updater
