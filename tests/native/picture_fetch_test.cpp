// A hostile startup answer names its pictures: a huge icon, dozens of icons,
// icons on hosts the pages' picture policy does not name or on private
// addresses. Each reaches the host's HTTP client as the page fetches it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "https_test_server.h"
#include "platform/fake/fake_host.h"
#include "platform/worker_pool.h"
#include "services/http_client.h"
#include "services/page_fetches.h"
#include "shell/app_shell.h"

namespace vantly {
namespace {

using namespace platform;
using nlohmann::json;
using vantly::testing::HttpsTestServer;
using vantly::testing::test_ca_file;

// The fake host with real workers, so that fetches run side by side as in the app.
class WorkingHost : public FakeHost {
 public:
  void spawn(std::function<void()> work) override { pool_.spawn(std::move(work)); }

 private:
  WorkerPool pool_{64};
};

// An icon server on 127.0.0.1 that counts how many requests it holds at once.
struct IconServer {
  HttpsTestServer server;
  std::atomic<int> holding{0};
  std::atomic<int> most_held{0};
  std::atomic<int> served{0};

  IconServer() {
    // More threads than the client may use, so that too many at once shows.
    server.routes().new_task_queue = [] { return new httplib::ThreadPool(40); };
    server.routes().Get("/icons/huge.png", [this](const httplib::Request&, httplib::Response& res) {
      ++served;
      res.set_content(std::string(3 * 1024 * 1024, 'x'), "image/png");
    });
    server.routes().Get(R"(/icons/(\d+)\.png)", [this](const httplib::Request&, httplib::Response& res) {
      const int now = ++holding;
      int most = most_held.load();
      while (now > most && !most_held.compare_exchange_weak(most, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      --holding;
      ++served;
      res.set_content("PNG", "image/png");
    });
    server.routes().Get("/icons/moved.png", [this](const httplib::Request&, httplib::Response& res) {
      ++served;
      res.set_redirect(localhost_url("/icons/1.png"));
    });
    server.start();
  }

  // The same server by the name "localhost", which the configuration does not name.
  std::string localhost_url(const std::string& path) const {
    std::string url = server.url(path);
    return url.replace(url.find("127.0.0.1"), 9, "localhost");
  }
};

struct PictureFetchTest : ::testing::Test {
  IconServer icons;
  AppContext context = *build_context();
  WorkingHost host;
  std::unique_ptr<AppShell> shell;

  void SetUp() override {
    // The icon CDN is the loopback server; Revlyst's hosts are elsewhere.
    context.config.brand_icon_cdn = icons.server.url("/icons");
    context.config.revlyst_api_base_url = "https://api.revlyst.test";
    context.config.revlyst_site_url = "https://revlyst.test";
    context.config.extra_ca_file = test_ca_file().string();
    shell = std::make_unique<AppShell>(host, context, SetupSteps{});
  }

  std::future<Result<json>> fetch(const std::string& url, bool picture) {
    auto answer = std::make_shared<std::promise<Result<json>>>();
    auto future = answer->get_future();
    json args{{"url", url}, {"method", "GET"}, {"headers", json::array()}, {"bodyBase64", nullptr}};
    if (picture) args["picture"] = true;
    shell->bridge().handle(PageCall{"main", true, "plugin:http|fetch", std::move(args)},
                           [answer](Result<json> result) { answer->set_value(std::move(result)); });
    return future;
  }

  Result<json> fetch_now(const std::string& url, bool picture) { return fetch(url, picture).get(); }
};

TEST_F(PictureFetchTest, AHugePictureStopsAtTwoMebibytes) {
  auto picture = fetch_now(icons.server.url("/icons/huge.png"), true);
  ASSERT_FALSE(picture);
  EXPECT_EQ(picture.error(), "the response body is larger than the limit of 2097152 bytes");
  // The cap is the pictures' own; the pages' other fetches keep the client's.
  auto other = fetch_now(icons.server.url("/icons/huge.png"), false);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ((*other)["status"], 200);
}

TEST_F(PictureFetchTest, ManyPicturesAreFetchedEightAtATime) {
  std::vector<std::future<Result<json>>> pictures;
  for (int i = 0; i < 24; ++i) pictures.push_back(fetch(icons.server.url("/icons/" + std::to_string(i) + ".png"), true));
  for (auto& picture : pictures) {
    auto answer = picture.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["status"], 200);
  }
  EXPECT_EQ(icons.served.load(), 24);
  EXPECT_LE(icons.most_held.load(), static_cast<int>(kPictureFetchesInFlight));
  EXPECT_GE(icons.most_held.load(), 2);  // yet side by side
}

TEST_F(PictureFetchTest, PicturesComeOnlyFromThePolicysHosts) {
  struct Case {
    std::string url;
    std::string refusal;  // how the error begins; empty: fetched
  };
  const Case cases[] = {
      {icons.server.url("/icons/1.png"), ""},
      {"https://intranet.example/logo.png", "pictures are not fetched from https://intranet.example/logo.png"},
      {icons.localhost_url("/icons/2.png"), "pictures are not fetched from https://localhost:"},
      {"https://icons.revlyst.test:8443/a.png", "pictures are not fetched from https://icons.revlyst.test:8443"},
      // A host the policy allows cannot pass a picture on to one it does not.
      {icons.server.url("/icons/moved.png"), "pictures are not fetched from https://localhost:"},
  };
  for (const auto& c : cases) {
    auto answer = fetch_now(c.url, true);
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer) << c.url << ": " << answer.error();
      EXPECT_EQ((*answer)["status"], 200) << c.url;
      continue;
    }
    ASSERT_FALSE(answer) << c.url;
    EXPECT_TRUE(answer.error().starts_with(c.refusal)) << c.url << ": " << answer.error();
  }
  // The icon and the redirect that was not followed; nothing else reached the server.
  EXPECT_EQ(icons.served.load(), 2);
}

TEST_F(PictureFetchTest, NoPageFetchReachesAPrivateAddressOutsideTheConfiguredHosts) {
  auto unconfigured = fetch_now(icons.localhost_url("/icons/3.png"), false);
  ASSERT_FALSE(unconfigured);
  // localhost is both 127.0.0.1 and ::1; whichever was tried last is named.
  EXPECT_TRUE(unconfigured.error().starts_with("refused to connect to localhost at ")) << unconfigured.error();
  EXPECT_TRUE(unconfigured.error().ends_with(": not a public address")) << unconfigured.error();
  EXPECT_EQ(icons.served.load(), 0);
  auto configured = fetch_now(icons.server.url("/icons/3.png"), false);
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(icons.served.load(), 1);
}

TEST(PublicAddress, LoopbackPrivateAndLinkLocalAreNotPublic) {
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", true},          {"172.32.0.1", true},      {"100.128.0.1", true},
      {"127.0.0.1", false},       {"127.1.2.3", false},      {"0.0.0.0", false},
      {"10.20.30.40", false},     {"172.16.0.1", false},     {"172.31.255.255", false},
      {"192.168.1.1", false},     {"169.254.169.254", false}, {"100.64.0.1", false},
      {"224.0.0.1", false},       {"2001:4860:4860::8888", true}, {"::ffff:8.8.8.8", true},
      {"::1", false},             {"::", false},             {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"fe80::1", false},        {"fd12:3456::1", false},
      {"fc00::1", false},         {"ff02::1", false},        {"64:ff9b::a00:1", false},
  };
  for (const auto& [text, public_address] : cases) {
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
      storage.ss_family = AF_INET;
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr), 1) << text;
      storage.ss_family = AF_INET6;
    }
    EXPECT_EQ(http::is_public_address(reinterpret_cast<const sockaddr*>(&storage)), public_address) << text;
  }
}

}  // namespace
}  // namespace vantly
