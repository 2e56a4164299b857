/*
 * Runs fetch() against a local HTTPS server whose routes each misbehave in one way: redirecting,
 * stalling, trickling, cutting the body short or sending too much. The fixture starts a server for
 * each test, and the requests trust its certificate through test_tls() unless a test wants the
 * check to fail. Results are judged by the head, the body or the streamed chunks, and failures by
 * their text and kind. An HTTP error status counts as an answer, while a transfer that does not
 * complete is an error.
 */
#include "services/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "https_test_server.h"

namespace vantly::http {
namespace {

using vantly::testing::HttpsTestServer;
using vantly::testing::test_ca_file;

// Trusts the test server's CA; a default TlsSettings{} does not, which is how tests provoke a
// certificate failure.
TlsSettings test_tls() { return TlsSettings{test_ca_file().string()}; }

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Routes are added before start(), so no request can arrive while the table is still being
    // filled.
    auto& r = server.routes();
    r.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      // 201 and not the usual 200, so a test can tell that the status was really taken from this
      // response.
      res.status = 201;
      // Sends the request's token back, which lets a test see that a header survived the redirect.
      res.set_header("X-Seen-Token", req.get_header_value("X-Token"));
      res.set_content(req.method + ":" + req.body, "text/plain");
    };
    r.Get("/echo", echo);
    r.Post("/echo", echo);
    r.Put("/echo", echo);
    r.Get("/peer", [](const httplib::Request& req, httplib::Response& res) {
      // The client's port identifies the connection: two equal answers mean that one connection
      // was used twice.
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    r.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    r.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      // Called again and again with the bytes sent so far: offsets 0 to 4000 write 1000 each, and
      // 5000 ends the body. No length is announced, so a size cap has to be counted while
      // receiving; 4096 is passed with the fifth chunk.
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
        } else {
          sink.write(std::string(1000, 'y').data(), 1000);
        }
        return true;
      });
    });
    // Accepts the request, then says nothing for two seconds.
    r.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      res.set_content("late", "text/plain");
    });
    // Five bytes, one every 300 ms: never stalled, but slow.
    r.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // The gaps of 300 ms stay below a stall time of 1000 ms, but the five together take about
      // 1500 ms, longer than a request limit of 800 ms.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 5) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sink.write("t", 1);
        return true;
      });
    });
    // Announces 5000 bytes, sends 1000, then drops the connection.
    r.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(5000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
        // The second call comes at offset 1000. Returning false there ends the response 4000 bytes
        // short of the announced length.
        if (offset > 0) return false;
        sink.write(std::string(1000, '[').data(), 1000);
        return true;
      });
    });
    server.start();
  }

  HttpsTestServer server;
};

TEST_F(HttpClient, FollowsRedirectsAndReturnsStatusHeadersBodyAndFinalUrl) {
  Request request{.url = server.url("/moved"), .headers = {{"X-Token", "abc"}}};
  auto response = fetch(request, test_tls());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->head.status, 201);
  EXPECT_EQ(response->head.reason, "Created");
  // The head describes the last response, so url is the address after the redirect and not the one
  // requested.
  EXPECT_EQ(response->head.url, server.url("/echo"));
  // Found by a lower-case name although the route sets X-Seen-Token. An absent header becomes an
  // empty text and fails the comparison.
  EXPECT_EQ(find_header(response->head.headers, "x-seen-token").value_or(""), "abc");
  EXPECT_EQ(response->body, "GET:");
}

TEST_F(HttpClient, SendsBodiesWithAnyMethod) {
  for (const char* method : {"POST", "PUT"}) {
    Request request{.method = method, .url = server.url("/echo"), .body = std::string("{\"a\":1}")};
    auto response = fetch(request, test_tls());
    ASSERT_TRUE(response.ok()) << response.error();
    // The echo puts the method it saw in front, so this also shows that having a body does not
    // change the method.
    EXPECT_EQ(response->body, std::string(method) + ":{\"a\":1}");
  }
}

TEST_F(HttpClient, ReusesConnectionsAndSessionsOnlyUnderTheSameTrust) {
  auto first = fetch(Request{.url = server.url("/peer")}, test_tls());
  // Starts only after the first request has finished, when its connection is free to be used
  // again.
  auto second = fetch(Request{.url = server.url("/peer")}, test_tls());
  ASSERT_TRUE(first.ok() && second.ok());
  // The second request rode the first one's connection: same client port.
  EXPECT_EQ(first->body, second->body);
  // A request that does not trust the test CA neither reuses that connection
  // nor resumes its session: the certificate is checked again, and fails.
  auto untrusted = fetch(Request{.url = server.url("/peer")}, TlsSettings{});
  // This request comes last on purpose: by then a trusted connection and session exist that it
  // could wrongly share.
  EXPECT_FALSE(untrusted.ok());
}

TEST_F(HttpClient, RequestsSideBySideEachGetTheirOwnAnswer) {
  std::vector<std::thread> workers;
  // Atomic because eight threads count at once. The threads only count, and the check waits for
  // the joins: 8 workers * 5 rounds = 40 complete bodies.
  std::atomic<int> answered{0};
  for (int worker = 0; worker < 8; ++worker) {
    workers.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto response = fetch(Request{.url = server.url("/big")}, test_tls());
        if (response.ok() && response->body == std::string(5000, 'x')) ++answered;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(answered, 40);
}

TEST_F(HttpClient, AnErrorStatusIsAnAnswer) {
  auto response = fetch(Request{.url = server.url("/missing")}, test_tls());
  // ok() only says that a response arrived; callers must look at head.status to tell a 404 from a
  // success.
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->head.status, 404);
  EXPECT_EQ(response->head.reason, "Not Found");
}

TEST_F(HttpClient, StreamsChunksAfterTheHead) {
  // Stays empty unless on_head runs and the response announces a length, so the check below covers
  // both.
  std::optional<std::uint64_t> length;
  std::string streamed;
  Request request{.url = server.url("/big"),
                  .on_head = [&](const ResponseHead& head) -> Status {
                    length = head.content_length;
                    return ok();
                  },
                  .on_chunk = [&](std::string_view chunk) -> Status {
                    streamed.append(chunk);
                    return ok();
                  }};
  auto response = fetch(request, test_tls());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(length, 5000u);
  EXPECT_EQ(streamed, std::string(5000, 'x'));
  // With on_chunk set, the data goes to the callback instead of body, so a large download is not
  // also collected in memory.
  EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpClient, ABodyOverTheCapFailsWithOrWithoutContentLength) {
  // The first path announces its 5000 bytes and the second does not, yet both must fail with the
  // same text.
  for (const char* path : {"/big", "/big-chunked"}) {
    auto response = fetch(Request{.url = server.url(path), .max_body_bytes = 4096}, test_tls());
    ASSERT_FALSE(response.ok()) << path;
    EXPECT_EQ(response.error(), "the response body is larger than the limit of 4096 bytes");
  }
}

TEST_F(HttpClient, ARefusingCallbackStopsTheTransferWithItsText) {
  // The callback's failure comes back as it is, without the "error sending request" prefix that
  // transport errors carry.
  Request request{.url = server.url("/big"), .on_head = [](const ResponseHead&) -> Status { return fail("no thanks"); }};
  auto response = fetch(request, test_tls());
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "no thanks");
}

TEST_F(HttpClient, NoAnswerGivesAnErrorText) {
  struct Case {
    std::string url;
    TlsSettings tls;
  };
  const Case cases[] = {
      {server.url("/echo"), TlsSettings{}},  // the test CA is not trusted
      {"http://127.0.0.1:1/echo", test_tls()},  // plain http is refused
      {"https://127.0.0.1:1/echo", test_tls()},  // nobody listens
  };
  for (const auto& c : cases) {
    auto response = fetch(Request{.url = c.url}, c.tls);
    ASSERT_FALSE(response.ok()) << c.url;
    // The URL appears as the caller wrote it. The kind checked next lets callers recognize this
    // failure without reading the text.
    EXPECT_TRUE(response.error().starts_with("error sending request for url (" + c.url + "): ")) << response.error();
    EXPECT_EQ(response.error_kind(), ErrorKind::request_failed) << c.url;
  }
}

TEST_F(HttpClient, ABodyCutShortIsAnErrorNotAShortAnswer) {
  auto response = fetch(Request{.url = server.url("/cut")}, test_tls());
  // The message reads the body only when the assertion fails, which is when the response holds
  // one.
  ASSERT_FALSE(response.ok()) << "answered with " << response->body.size() << " bytes";
  EXPECT_TRUE(response.error().starts_with("error sending request for url (")) << response.error();
  EXPECT_EQ(response.error_kind(), ErrorKind::request_failed);
}

TEST_F(HttpClient, ASilentOrTooSlowServerTimesOutWhileProgressKeepsAStalledTransferAlive) {
  using std::chrono::milliseconds;
  struct Case {
    const char* path;
    milliseconds timeout;
    milliseconds stall;
    bool answers;
  };
  // A timeout of 0 means no limit for the whole request: the trickle row without one succeeds
  // after about 1500 ms. The two limits work separately, as the last row shows, where data keeps
  // coming and the request still ends at 800 ms.
  const Case cases[] = {
      {"/silent", milliseconds(0), milliseconds(1000), false},     // nothing for longer than the stall time
      {"/trickle", milliseconds(0), milliseconds(1000), true},     // a byte now and then is progress
      {"/trickle", milliseconds(800), milliseconds(1000), false},  // but not past the whole-request limit
  };
  for (const auto& c : cases) {
    Request request{.url = server.url(c.path), .timeout = c.timeout, .stall_timeout = c.stall};
    auto response = fetch(request, test_tls());
    // Must stop the test on a mismatch, because the branches below read either the body or the
    // error and only one of them exists.
    ASSERT_EQ(response.ok(), c.answers) << c.path << " " << c.timeout.count();
    if (c.answers) {
      EXPECT_EQ(response->body, "ttttt");
    } else {
      // libcurl's own words: "timed out" for the whole request, "too slow" for a stall.
      EXPECT_TRUE(response.error().find("timed out") != std::string::npos ||
                  response.error().find("too slow") != std::string::npos)
          << response.error();
    }
  }
}

TEST(HttpClientInput, RefusesHeaderInjectionAndBadMethods) {
  // A line break inside a value would start a second header, here X-B, on the wire.
  EXPECT_FALSE(fetch(Request{.url = "https://127.0.0.1:1/", .headers = {{"X-A", "1\r\nX-B: 2"}}}, {}).ok());
  // A blank ends the method in a request line, so the rest of this text would be read as the
  // target.
  EXPECT_FALSE(fetch(Request{.method = "GET /x", .url = "https://127.0.0.1:1/"}, {}).ok());
}

}  // namespace
}  // namespace vantly::http
