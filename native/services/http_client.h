#pragma once
// A small blocking HTTPS client over libcurl, shared by the updater and the
// pages' `plugin:http|fetch`. Only https is spoken; certificates are checked
// against the system store plus the build's optional extra CA file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

struct sockaddr;

namespace vantly::http {

// The log target of every record this client writes. The log export counts
// its Debug and Trace lines as low-signal.
inline constexpr std::string_view kLogTarget = "vantly::http_client";

// How a failure of the connection or transfer itself begins; the URL follows.
// Such failures carry ErrorKind::request_failed: callers branch on that.
inline constexpr std::string_view kRequestFailed = "error sending request for url (";

// Bodies larger than this fail unless a request sets its own cap.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 64ull * 1024 * 1024;

// A server that takes the connection and then says nothing must not hold a
// worker forever: connecting (TLS included) has this long, and a transfer
// that receives no byte for the stall time fails.
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kDefaultStallTimeout{30};
// The whole of a page's fetch, head and body: a server trickling bytes
// would otherwise keep a card loading for as long as it likes.
inline constexpr std::chrono::seconds kPageFetchTimeout{30};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The status line and headers of the final response (after redirects).
struct ResponseHead {
  long status = 0;
  std::string reason;     // as received, else the standard phrase for the code
  std::string url;        // the final URL
  Headers headers;
  // Content-Length when present and numeric.
  std::optional<std::uint64_t> content_length;
};

struct Response {
  ResponseHead head;
  std::string body;  // empty when the request streamed its body
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::uint64_t max_body_bytes = kDefaultMaxBodyBytes;
  // The whole exchange must end within this; zero waits as long as bytes keep coming.
  std::chrono::milliseconds timeout{0};
  // Fails once no byte has arrived for this long; zero never.
  std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;
  // Called once the head is in, before any body byte; an error stops the
  // transfer and becomes the fetch's error.
  std::function<Status(const ResponseHead&)> on_head;
  // When set, body bytes go here chunk by chunk instead of into the
  // response; an error stops the transfer and becomes the fetch's error.
  std::function<Status(std::string_view chunk)> on_chunk;
  // Loopback, private and link-local addresses are refused, checked on the
  // address each connection is really made to (a public name may resolve to
  // one), except for the hosts named in `private_hosts_allowed`.
  bool public_addresses_only = false;
  std::vector<std::string> private_hosts_allowed;  // host names as `url_host` gives them
  // When set, the request URL and every redirect's target must pass, before
  // any connection is made to it; the error becomes the fetch's error.
  std::function<Status(std::string_view url)> admit_url;
};

struct TlsSettings {
  std::string extra_ca_file;  // PEM, trusted in addition to the system store
};

// Sends the request and waits for the whole answer. Fails with a readable
// text when no answer came (connection, TLS, size cap, callback refusal); an
// HTTP error status is an answer, not a failure.
Result<Response> fetch(const Request& request, const TlsSettings& tls);

// "Not Found" for 404; empty for codes without a standard phrase.
std::string_view standard_reason(long status);

// The parts of an absolute URL that decide where a request goes, as the
// client itself reads them: lower-case scheme and host (an IPv6 host in
// brackets) and the port, the scheme's default when none is written.
struct UrlTarget {
  std::string scheme;
  std::string host;
  long port = 0;
};
std::optional<UrlTarget> url_target(std::string_view url);

// Whether a connection to this address reaches only the public internet:
// false for loopback, private, shared, link-local and unspecified addresses,
// IPv4 ones written as IPv6 included.
bool is_public_address(const sockaddr* address);

// Case-insensitive lookup of the first header with this name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

}  // namespace vantly::http
