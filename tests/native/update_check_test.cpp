/*
 * Checks the updater's question to its server: how the endpoint address is filled in, which
 * answers count as an offer, and what is returned and logged otherwise. The fixture runs a local
 * HTTPS server whose handler replies with the test's status and body and notes the request it saw.
 * check_for_update is pointed at it through settings(), and RecordCapture collects the log records
 * meanwhile. The tests after that need no server and cover the parts beneath: placeholders,
 * platform keys, version order and dates.
 */
#include "services/updater/update_check.h"

#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

#include "config/app_config.h"
#include "https_test_server.h"
#include "services/record_log.h"
#include "update_fixture.h"

namespace vantly::updater {
namespace {

using vantly::testing::HttpsTestServer;
using nlohmann::json;

struct LoggedRecord {
  RecordLevel level;
  std::string target;
  std::string message;
};

// Collects the records written while it lives.
class RecordCapture {
 public:
  RecordCapture() {
    previous_ = set_record_sink([this](RecordLevel level, std::string_view target, std::string_view message) {
      // Keeps the list whole if records are written from more than one thread; of() takes the same
      // lock and returns copies, so its result can be read freely.
      std::lock_guard lock(mutex_);
      records_.push_back({level, std::string(target), std::string(message)});
    });
  }
  // The sink points into this object, so it is taken out before the members go.
  ~RecordCapture() { set_record_sink(previous_); }
  std::vector<LoggedRecord> of(std::string_view target) {
    std::lock_guard lock(mutex_);
    std::vector<LoggedRecord> found;
    for (const auto& r : records_) {
      if (r.target == target) found.push_back(r);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<LoggedRecord> records_;
  RecordSink previous_;
};

// Leads to the manifest keys "linux-x86_64-folder" and then "linux-x86_64", which the table below
// relies on.
const UpdatePlatform kLinux{"linux", "x86_64", "folder", BundleLayout::install_folder};

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The segments stand for target, architecture and version. The handler runs on the server's
    // thread, so it takes the mutex before touching the fixture's fields.
    server.routes().Get(R"(/update/([^/]+)/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      seen_path = req.target;  // as sent, before percent-decoding
      seen_accept = req.get_header_value("Accept");
      seen_user_agent = req.get_header_value("User-Agent");
      res.status = status;
      // An empty body is left out altogether, content type included, as for the 204 case.
      if (!body.empty()) res.set_content(body, "application/json");
    });
    server.start();
  }

  UpdaterSettings settings() const {
    return UpdaterSettings{
        .endpoints = {server.url("/update/{{target}}/{{arch}}/{{current_version}}")},
        .pubkey = testing::update_key().public_key_base64,
        .current_version = "1.0.2",
        .platform = kLinux,
        .tls = http::TlsSettings{testing::test_ca_file().string()},
    };
  }

  HttpsTestServer server;
  std::mutex mutex;
  int status = 200;
  std::string body;
  std::string seen_path, seen_accept, seen_user_agent;
};

// The inside of a JSON object without its braces, so that a case can put a version in front of it.
// It gives one download for every platform.
constexpr const char* kEverywhere = R"("url": "https://dl.example/all.tar.gz", "signature": "c2ln")";

TEST_F(UpdateCheck, AnswersAsTheTableSays) {
  // A case with neither an offer nor an error means that the check succeeded and there is nothing
  // newer.
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* offered;  // the offered version, or null
    const char* error;    // the start of the error text, or null
    const char* log;      // the start of the updater's one record, or null
    const char* url = "https://dl.example/all.tar.gz";
  };
  // The version equals the running one, yet the case expects an error: the platform is looked up
  // before the versions are compared.
  const std::string foreign_only =
      R"({"version": "1.0.2", "platforms": {"darwin-aarch64": {"url": "https://dl.example/mac", "signature": "c2ln"}}})";
  // For an unreadable manifest the log line is the returned error behind a fixed prefix, while a
  // bad HTTP status has different texts for the two. A leading v is dropped before comparing, and
  // build metadata counts, so 1.0.2+7 is newer than 1.0.2. The more specific platform key wins
  // over the general one, and either wins over the top-level url.
  const Case cases[] = {
      {"no content", 204, "", nullptr, nullptr, "update endpoint returned 204 No Content"},
      {"server error", 500, "oops", nullptr, "Could not fetch a valid release JSON from the remote",
       "update endpoint did not respond with a successful status code"},
      {"not found", 404, "", nullptr, "Could not fetch a valid release JSON from the remote",
       "update endpoint did not respond with a successful status code"},
      {"bad json", 200, "{", nullptr, "parse error", "failed to deserialize update response: parse error"},
      {"not an object", 200, "[1]", nullptr, "invalid type", "failed to deserialize update response: invalid type"},
      {"missing version", 200, std::string("{") + kEverywhere + "}", nullptr, "missing field `version`",
       "failed to deserialize update response: missing field `version`"},
      {"not semver", 200, std::string(R"({"version": "1.2", )") + kEverywhere + "}", nullptr,
       "invalid value for `version`", "failed to deserialize update response: invalid value for `version`"},
      {"bad pub_date", 200, std::string(R"({"version": "1.0.3", "pub_date": "2026-13-01T00:00:00Z", )") + kEverywhere + "}",
       nullptr, "invalid value for `pub_date`: ", "failed to deserialize update response: invalid value for `pub_date`: "},
      {"no url", 200, R"({"version": "1.0.3"})", nullptr, "the `url` field was not set on the updater response",
       "failed to deserialize update response: the `url` field was not set on the updater response"},
      {"url without signature", 200, R"({"version": "1.0.3", "url": "https://dl.example/a"})", nullptr,
       "the `signature` field was not set on the updater response",
       "failed to deserialize update response: the `signature` field was not set on the updater response"},
      {"equal", 200, std::string(R"({"version": "1.0.2", )") + kEverywhere + "}", nullptr, nullptr, nullptr},
      {"equal with v", 200, std::string(R"({"version": "v1.0.2", )") + kEverywhere + "}", nullptr, nullptr, nullptr},
      {"lower", 200, std::string(R"({"version": "1.0.1", )") + kEverywhere + "}", nullptr, nullptr, nullptr},
      {"pre-release of the same", 200, std::string(R"({"version": "1.0.2-rc.1", )") + kEverywhere + "}", nullptr,
       nullptr, nullptr},
      {"newer with v", 200, std::string(R"({"version": "v1.0.3", )") + kEverywhere + "}", "1.0.3", nullptr, nullptr},
      {"newer pre-release", 200, std::string(R"({"version": "1.1.0-beta.2", )") + kEverywhere + "}", "1.1.0-beta.2",
       nullptr, nullptr},
      {"build metadata", 200, std::string(R"({"version": "1.0.2+7", )") + kEverywhere + "}", "1.0.2+7", nullptr,
       nullptr},
      {"under name", 200, std::string(R"({"name": "1.0.3", )") + kEverywhere + "}", "1.0.3", nullptr, nullptr},
      {"second platform key", 200,
       R"({"version": "1.0.3", "platforms": {"linux-x86_64": {"url": "https://dl.example/linux", "signature": "c2ln"}}})",
       "1.0.3", nullptr, nullptr, "https://dl.example/linux"},
      {"first platform key wins", 200,
       R"({"version": "1.0.3", "platforms": {"linux-x86_64": {"url": "https://dl.example/2", "signature": "c2ln"},
           "linux-x86_64-folder": {"url": "https://dl.example/1", "signature": "c2ln"}}})",
       "1.0.3", nullptr, nullptr, "https://dl.example/1"},
      {"platforms win over url", 200,
       std::string(R"({"version": "1.0.3", "platforms": {"linux-x86_64": {"url": "https://dl.example/p", "signature": "c2ln"}}, )") +
           kEverywhere + "}",
       "1.0.3", nullptr, nullptr, "https://dl.example/p"},
      {"only foreign platforms, not newer", 200, foreign_only, nullptr,
       R"(None of the fallback platforms `["linux-x86_64-folder", "linux-x86_64"]` were found in the response `platforms` object)",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Held just for the change of answer; keeping it during the check would block the handler,
      // and with it the request.
      std::lock_guard lock(mutex);
      status = c.status;
      body = c.body;
    }
    RecordCapture capture;
    auto result = check_for_update(settings());
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      // The outer result tells whether the check worked, the inner optional whether there is an
      // offer; both have to be looked at before the fields below.
      ASSERT_EQ(result->has_value(), c.offered != nullptr);
      if (c.offered) {
        EXPECT_EQ((*result)->version.text(), c.offered);
        EXPECT_EQ((*result)->download.url, c.url);
        EXPECT_EQ((*result)->current_version, "1.0.2");
      }
    }
    auto records = capture.of(kLogTarget);
    // Exactly one record for a case that logs and none for the others, so a failure reported twice
    // would be caught.
    ASSERT_EQ(records.size(), c.log ? 1u : 0u);
    if (c.log) {
      EXPECT_TRUE(records[0].message.starts_with(c.log)) << records[0].message;
      // No content is an ordinary answer and stays at debug level; the other logged cases are
      // errors.
      EXPECT_EQ(records[0].level, c.status == 204 ? RecordLevel::debug : RecordLevel::error);
    }
  }
}

TEST_F(UpdateCheck, SendsTheFilledEndpointWithItsHeadersAndOffersWhatThePageShows) {
  body = R"({"version": "1.1.0", "notes": "<b>Faster</b>", "pub_date": "2026-12-01T10:00:00.5+01:00",
             "url": "https://dl.example/a.tar.gz", "signature": "c2ln", "extra": 1})";
  auto s = settings();
  // The plus sign has to be percent-encoded in the path, where it becomes %2B, but goes unchanged
  // into the User-Agent header.
  s.current_version = "1.0.2+build.5";
  auto result = check_for_update(s);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(seen_path, "/update/linux/x86_64/1.0.2%2Bbuild.5");
  EXPECT_EQ(seen_accept, "application/json");
  EXPECT_EQ(seen_user_agent, "vantly-updater/1.0.2+build.5");
  json page = offer_json(**result);
  // The page gets notes as body and pub_date as date, both as sent, without escaping or
  // reformatting. rawJson is the manifest in full, including the extra field that the updater does
  // not know.
  EXPECT_EQ(page, json::parse(R"({"currentVersion": "1.0.2+build.5", "version": "1.1.0",
      "date": "2026-12-01T10:00:00.5+01:00", "body": "<b>Faster</b>",
      "rawJson": {"version": "1.1.0", "notes": "<b>Faster</b>", "pub_date": "2026-12-01T10:00:00.5+01:00",
                  "url": "https://dl.example/a.tar.gz", "signature": "c2ln", "extra": 1}})"));
}

TEST_F(UpdateCheck, AnUnreachableEndpointIsLoggedAndTheNextOneTried) {
  body = std::string(R"({"version": "1.0.3", )") + kEverywhere + "}";
  auto s = settings();
  // Nothing is expected to listen on port 1 of this machine, so the first endpoint fails to
  // connect and the working one comes second.
  s.endpoints.insert(s.endpoints.begin(), "https://127.0.0.1:1/update/{{current_version}}");
  RecordCapture capture;
  auto result = check_for_update(s);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->has_value());
  auto records = capture.of(kLogTarget);
  // Only the failed attempt is logged; the successful one that follows adds nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].message.starts_with("failed to check for updates: error sending request")) << records[0].message;

  // With no endpoint left to try, the connection error becomes the result, naming the address that
  // was asked.
  s.endpoints = {"https://127.0.0.1:1/update"};
  auto failed = check_for_update(s);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("error sending request for url (https://127.0.0.1:1/update)"));
}

TEST(UpdateEndpoint, FillsEncodedAndLiteralPlaceholders) {
  const UpdatePlatform mac = macos_platform("aarch64");
  // Placeholders are replaced whether their braces are plain or percent-encoded. In the version, +
  // becomes %2B and the control byte 1 becomes %01.
  EXPECT_EQ(fill_endpoint("https://u.example/update/%7B%7Btarget%7D%7D/{{arch}}/%7B%7Bcurrent_version%7D%7D/{{bundle_type}}",
                          mac, "1.0.2+b\x01"),
            "https://u.example/update/darwin/aarch64/1.0.2%2Bb%01/app");
  // The key with the bundle type comes first, which is what gives it priority in the manifest.
  EXPECT_EQ(platform_keys(mac), (std::vector<std::string>{"darwin-aarch64-app", "darwin-aarch64"}));
  EXPECT_EQ(platform_keys(kLinux), (std::vector<std::string>{"linux-x86_64-folder", "linux-x86_64"}));
}

TEST(UpdatePlatform, EachDesktopHasItsBundles) {
  const UpdatePlatform xdg = update_platform(Desktop::xdg);
  EXPECT_EQ(std::tie(xdg.target, xdg.bundle_type, xdg.layout),
            std::make_tuple(std::string("linux"), std::string("folder"), BundleLayout::install_folder));
  const UpdatePlatform mac = update_platform(Desktop::macos);
  EXPECT_EQ(std::tie(mac.target, mac.bundle_type, mac.layout),
            std::make_tuple(std::string("darwin"), std::string("app"), BundleLayout::macos_app));
  // The desktop argument picks the target and bundle but leaves the architecture alone.
  EXPECT_EQ(mac.arch, xdg.arch);
  const AppConfig config = embedded_config();
  EXPECT_EQ(updater_settings(config, Desktop::macos).platform.target, "darwin");
  EXPECT_EQ(updater_settings(config, Desktop::xdg).platform.target, "linux");
}

TEST(SemVerOrder, ComparesAsSemanticVersioningSays) {
  // Numeric parts compare as numbers, so beta.2 comes before beta.11, and sort before words. Build
  // metadata is ordered too, by the same pattern: none, 1, 2, 10, a. The last entry holds 2^64 -
  // 1, the largest major version that fits in 64 bits.
  const char* ascending[] = {"0.9.9",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",            "1.0.0+1",
                             "1.0.0+2",     "1.0.0+10",      "1.0.0+a",       "1.2.0",            "1.10.0",
                             "18446744073709551615.0.0"};
  // Comparing neighbours is enough for the whole list as long as the order is transitive.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semver(ascending[i]), higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower.ok() && higher.ok()) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    // The text must survive parsing unchanged, because it is what an offer shows.
    EXPECT_EQ(lower->text(), ascending[i]);
  }
  // Among the refused forms are leading zeros, empty parts and a number of 2^64, one more than
  // fits. The parser also refuses a leading v; removing it is left to without_v_prefix, which
  // takes off repeated ones.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                          "v1.2.3", "1.2.x", "18446744073709551616.0.0", " 1.2.3"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
  EXPECT_EQ(without_v_prefix("vv1.2.3"), "1.2.3");
}

TEST(ManifestDates, AcceptOnlyRfc3339) {
  // These cover a real leap day, a leap second, lower-case t and z, a space in place of the T, and
  // a negative offset.
  for (const char* good : {"2026-12-16T08:00:00Z", "2024-02-29t23:59:60.123z", "2026-01-01 00:00:00-05:30"}) {
    EXPECT_TRUE(check_rfc3339(good).ok()) << good;
  }
  // The calendar is checked as well as the form: 2025 has no 29 February and hour 24 does not
  // exist. A time without an offset, an offset without its colon and a point without digits are
  // refused too.
  for (const char* bad : {"2026-12-16", "2025-02-29T00:00:00Z", "2026-12-16T24:00:00Z", "2026-12-16T08:00:00",
                          "2026-12-16T08:00:00+0100", "2026-12-16T08:00:00.Z", "16/12/2026 08:00"}) {
    EXPECT_FALSE(check_rfc3339(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace vantly::updater
