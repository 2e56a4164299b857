#include "services/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "services/record_log.h"
#include "services/text.h"

namespace vantly::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kSystemCaFallback = "/etc/ssl/certs/ca-certificates.crt";

void ensure_curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not read the CA file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// TLS sessions and DNS answers shared by every request made under one trust
// setting, so that a refresh of dozens of startups resumes TLS sessions
// instead of a full handshake each. Requests under another trust setting
// never pick up a session that was verified against a different set of CAs.
class SharedConnections {
 public:
  SharedConnections() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // Not the connection pool: libcurl does not support sharing connections
    // between threads at once, and with workers fetching side by side a
    // stalled or cut answer left the app's requests and its quit hanging.
    for (auto data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
  }
  SharedConnections(const SharedConnections&) = delete;
  SharedConnections& operator=(const SharedConnections&) = delete;
  ~SharedConnections() {
    if (share_) curl_share_cleanup(share_);
  }

  CURLSH* handle() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedConnections*>(self)->locks_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedConnections*>(self)->locks_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    return std::min<std::size_t>(static_cast<std::size_t>(data), CURL_LOCK_DATA_LAST);
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> locks_;
};

// Request handles between requests, each with the live connections it made.
// A request takes one, so the next refresh reuses connections instead of
// opening (and handshaking) one per startup; a handle is only ever used by one
// thread at a time, which libcurl requires of its connections.
class IdleHandles {
 public:
  static constexpr std::size_t kMaxIdle = 64;

  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!handles_.empty()) {
        CURL* handle = handles_.back();
        handles_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  // Options are reset first: they point into the finished request.
  void give_back(CURL* handle) {
    curl_easy_reset(handle);
    {
      std::lock_guard lock(mutex_);
      if (handles_.size() < kMaxIdle) {
        handles_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> handles_;
};

// What every request under one trust setting shares.
struct TrustSetting {
  X509_STORE* store = nullptr;
  SharedConnections connections;
  IdleHandles idle;
  // Handles of requests whose addresses were checked: a connection another
  // request opened unchecked is never handed to one that must be checked.
  IdleHandles idle_checked;
  ~TrustSetting() { X509_STORE_free(store); }
};

// The system store plus the extra CA file, parsed once per extra file and
// shared by every connection: parsing the system bundle costs more CPU than
// the rest of a request, and a refresh makes dozens of requests at once.
Result<TrustSetting*> trust_setting_for(const std::string& extra_ca_file) {
  static std::mutex mutex;
  // Kept for the life of the process: a worker may still be mid-request while
  // the process ends, and its connections must not be torn down under it.
  static auto& settings = *new std::map<std::string, std::unique_ptr<TrustSetting>>();
  std::lock_guard lock(mutex);
  if (auto found = settings.find(extra_ca_file); found != settings.end()) return found->second.get();

  if (!extra_ca_file.empty()) {
    if (auto readable = read_file(extra_ca_file); !readable) return readable.failure();
  }
  X509_STORE* store = X509_STORE_new();
  if (!store) return fail("could not set up the trusted certificates");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const std::string system_path = info && info->cainfo ? info->cainfo : kSystemCaFallback;
  // A missing system store leaves only the extra CA, as before.
  X509_STORE_load_file(store, system_path.c_str());
  if (!extra_ca_file.empty() && X509_STORE_load_file(store, extra_ca_file.c_str()) != 1) {
    X509_STORE_free(store);
    return fail("could not read the CA file " + extra_ca_file);
  }
  // As libcurl does for the stores it builds: a trusted intermediate is enough.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  auto setting = std::make_unique<TrustSetting>();
  setting->store = store;
  return settings.emplace(extra_ca_file, std::move(setting)).first->second.get();
}

CURLcode use_trust_store(CURL*, void* ssl_ctx, void* store) {
  X509_STORE_up_ref(static_cast<X509_STORE*>(store));
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// "https://host:1/path?query" -> "https://host:1/path": queries may carry
// tokens and never go to the log.
std::string url_for_log(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  ResponseHead head;
  bool head_delivered = false;
  std::uint64_t received = 0;
  std::string body;
  std::optional<std::string> refusal;  // why a callback stopped the transfer
  // Why an address was not connected to; reported when no other one was.
  std::optional<std::string> refused_connection;
  long block_status = 0;  // the status of the response whose head is coming in

  // The host the transfer is connecting to now: the request's, or a redirect's.
  std::string current_host() const {
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return {};
    auto target = url_target(effective);
    return target ? target->host : std::string();
  }

  // The absolute address a Location header sends the transfer to next.
  std::optional<std::string> redirect_target(std::string_view location) const {
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    const std::string relative(location);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) {
      return std::nullopt;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string resolved(text);
    curl_free(text);
    return resolved;
  }

  // Fills in what libcurl knows once the final response's head is complete.
  bool deliver_head() {
    head_delivered = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) head.url = effective;
    if (head.reason.empty()) head.reason = std::string(standard_reason(head.status));
    if (auto length = find_header(head.headers, "Content-Length")) {
      std::uint64_t value = 0;
      auto text = trim_whitespace(*length);
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size() && !text.empty()) head.content_length = value;
    }
    write_record(RecordLevel::debug, kLogTarget,
                 std::to_string(head.status) + " " + head.reason + " from " + url_for_log(head.url));
    if (request->on_head) {
      auto accepted = request->on_head(head);
      if (!accepted) {
        refusal = accepted.error();
        return false;
      }
    }
    if (head.content_length && *head.content_length > request->max_body_bytes) {
      refusal = too_large();
      return false;
    }
    return true;
  }

  std::string too_large() const {
    return "the response body is larger than the limit of " + std::to_string(request->max_body_bytes) + " bytes";
  }

  // False stops the transfer (a redirect to an address the request refuses).
  bool take_header_line(std::string_view line) {
    line = trim_whitespace(line);
    if (line.empty()) return true;
    if (line.starts_with("HTTP/")) {
      // A new response begins (a redirect or an interim 1xx): forget the last one.
      head.headers.clear();
      head.reason.clear();
      block_status = 0;
      auto first_space = line.find(' ');
      if (first_space != std::string_view::npos) {
        auto code = line.substr(first_space + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), block_status);
        auto second_space = line.find(' ', first_space + 1);
        if (second_space != std::string_view::npos) head.reason = std::string(trim_whitespace(line.substr(second_space + 1)));
      }
      return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string name(trim_whitespace(line.substr(0, colon)));
    std::string value(trim_whitespace(line.substr(colon + 1)));
    if (request->admit_url && block_status >= 300 && block_status < 400 && equals_ignoring_case(name, "Location")) {
      auto next = redirect_target(value);
      if (!next) {
        refusal = "the redirect to " + url_for_log(value) + " is not a usable address";
        return false;
      }
      if (auto admitted = request->admit_url(*next); !admitted) {
        refusal = admitted.error();
        return false;
      }
    }
    head.headers.emplace_back(std::move(name), std::move(value));
    return true;
  }

  bool take_body(std::string_view chunk) {
    if (!head_delivered && !deliver_head()) return false;
    if (received + chunk.size() > request->max_body_bytes) {
      refusal = too_large();
      return false;
    }
    received += chunk.size();
    if (request->on_chunk) {
      auto accepted = request->on_chunk(chunk);
      if (!accepted) {
        refusal = accepted.error();
        return false;
      }
    } else {
      body.append(chunk);
    }
    return true;
  }
};

size_t on_header_data(char* data, size_t size, size_t count, void* user) {
  return static_cast<Transfer*>(user)->take_header_line(std::string_view(data, size * count)) ? size * count : 0;
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Every connection of a request that must reach only public addresses opens
// here, after name resolution, so that a name resolving to a private address
// is caught too.
curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && !is_public_address(&address->addr)) {
    const std::string host = transfer->current_host();
    const auto& allowed = transfer->request->private_hosts_allowed;
    if (host.empty() || std::find(allowed.begin(), allowed.end(), host) == allowed.end()) {
      transfer->refused_connection = "refused to connect to " + host + " at " + address_text(&address->addr) +
                                     ": not a public address";
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->take_body(std::string_view(data, size * count)) ? size * count : 0;
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string_view standard_reason(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {418, "I'm a teapot"}, {422, "Unprocessable Entity"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return reason;
  }
  return {};
}

std::optional<UrlTarget> url_target(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string copy(value);
    curl_free(value);
    return copy;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  UrlTarget target;
  target.scheme = std::move(*scheme);
  target.host = std::move(*host);
  for (auto* piece : {&target.scheme, &target.host}) {
    std::transform(piece->begin(), piece->end(), piece->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), target.port);
  if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
  return target;
}

bool is_public_address(const sockaddr* address) {
  auto v4_is_public = [](std::uint32_t a) {
    const auto in = [a](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return !(in(0x00000000, 8) ||     // 0.0.0.0/8: "this network"
             in(0x0A000000, 8) ||     // 10/8
             in(0x64400000, 10) ||    // 100.64/10: shared (carrier NAT)
             in(0x7F000000, 8) ||     // loopback
             in(0xA9FE0000, 16) ||    // 169.254/16: link-local
             in(0xAC100000, 12) ||    // 172.16/12
             in(0xC0A80000, 16) ||    // 192.168/16
             in(0xE0000000, 4) ||     // multicast
             a == 0xFFFFFFFF);        // broadcast
  };
  if (address->sa_family == AF_INET) {
    return v4_is_public(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family != AF_INET6) return false;
  const auto& bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
  const auto v4_at = [&](int offset) {
    return (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16) |
           (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
  };
  const bool first_ten_zero = std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; });
  if (first_ten_zero && bytes[10] == 0xFF && bytes[11] == 0xFF) return v4_is_public(v4_at(12));  // ::ffff:a.b.c.d
  if (first_ten_zero && bytes[10] == 0 && bytes[11] == 0) return false;  // ::, ::1 and the old IPv4-compatible form
  if (bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xFF && bytes[3] == 0x9B) {
    return v4_is_public(v4_at(12));  // 64:ff9b::/96, NAT64 of an IPv4 address
  }
  if ((bytes[0] & 0xFE) == 0xFC) return false;                        // fc00::/7: unique local
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return false;    // fe80::/10: link-local
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0) return false;    // fec0::/10: the old site-local
  if (bytes[0] == 0xFF) return false;                                  // multicast
  return true;
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

Result<Response> fetch(const Request& request, const TlsSettings& tls) {
  ensure_curl_ready();
  if (!is_token(request.method)) return fail("invalid HTTP method: " + request.method);
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || has_line_break(value)) return fail("invalid HTTP header: " + name);
  }

  if (request.admit_url) {
    if (auto admitted = request.admit_url(request.url); !admitted) return admitted.failure();
  }

  auto trust = trust_setting_for(tls.extra_ca_file);
  if (!trust) return trust.failure();
  IdleHandles& idle = request.public_addresses_only ? (*trust)->idle_checked : (*trust)->idle;
  std::unique_ptr<CURL, std::function<void(CURL*)>> curl(idle.take(), [&idle](CURL* handle) {
    if (handle) idle.give_back(handle);
  });
  if (!curl) return fail("could not start an HTTP request");
  CURL* c = curl.get();
  // libcurl loads no CA file of its own; each connection gets the shared store.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, use_trust_store);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, (*trust)->store);
  if (CURLSH* shared = (*trust)->connections.handle()) curl_easy_setopt(c, CURLOPT_SHARE, shared);

  Transfer transfer;
  transfer.request = &request;
  transfer.curl = c;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Plain http and every other scheme are refused, on redirects too.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
  if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.stall_timeout.count() > 0) {
    // Fewer than one byte a second over the stall time: nothing is coming.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, (request.stall_timeout.count() + 999) / 1000)));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_data);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (request.public_addresses_only) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
  }

  const std::string& method = request.method;
  if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, "");
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
  auto add_header = [&](const std::string& line) {
    // The first append makes the list; later ones return the same head.
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown) {
      (void)header_list.release();
      header_list.reset(grown);
    }
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  if (!find_header(request.headers, "Expect")) add_header("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  write_record(RecordLevel::debug, kLogTarget, method + " " + url_for_log(request.url));
  CURLcode code = curl_easy_perform(c);
  if (transfer.refusal) return fail(*transfer.refusal);
  if (code == CURLE_COULDNT_CONNECT && transfer.refused_connection) return fail(*transfer.refused_connection);
  if (code != CURLE_OK) {
    std::string detail = error_text[0] ? error_text : curl_easy_strerror(code);
    return fail(std::string(kRequestFailed) + url_for_log(request.url) + "): " + detail, ErrorKind::request_failed);
  }
  if (!transfer.head_delivered && !transfer.deliver_head()) return fail(*transfer.refusal);
  return Response{std::move(transfer.head), std::move(transfer.body)};
}

}  // namespace vantly::http
