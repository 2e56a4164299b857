#pragma once
// The rules of the pages' fetches through the host's HTTP client. Pictures
// (a startup's icon, its tech-stack and payment icons: addresses that come in
// network answers) come only from the hosts the pages' picture policy names,
// hold at most 2 MiB each and are fetched at most 8 at a time. No page fetch
// connects to a loopback, private or link-local address, unless its host is
// one the build configuration names.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "services/http_client.h"

namespace vantly {

inline constexpr std::uint64_t kPictureMaxBodyBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kPictureFetchesInFlight = 8;

// Sets the rules on a page's fetch; `picture` when the page fetches a picture.
// `config` must outlive the request.
void apply_page_fetch_rules(http::Request& request, const AppConfig& config, bool picture);

// Where the pages' pictures may come from: the one source of the pages'
// img-src and of the picture fetches' policy. The brand-icon CDN, when it is
// https, on its host and port; any subdomain of the Revlyst domain (the
// site's host without "www."), when a site is configured, at the default port.
struct PictureSources {
  std::optional<http::UrlTarget> icon_cdn;
  std::string revlyst_domain;
};
PictureSources picture_sources(const AppConfig& config);

// Whether the picture policy admits `url` from the network.
bool picture_policy_allows(const AppConfig& config, std::string_view url);

// The hosts the configuration names (Revlyst's API and site, the icon CDN,
// the backend, the update endpoint), as `http::url_target` writes them.
std::vector<std::string> configured_hosts(const AppConfig& config);

// Runs picture fetches, at most `in_flight` at once; the others wait their
// turn in the order they came. Shared with the work it starts, so that a
// fetch still running keeps it alive.
class PictureFetches : public std::enable_shared_from_this<PictureFetches> {
 public:
  using Spawn = std::function<void(std::function<void()>)>;

  static std::shared_ptr<PictureFetches> make(std::size_t in_flight = kPictureFetchesInFlight);

  // Starts `fetch` through `spawn` now, or once a running one ends.
  void run(std::function<void()> fetch, Spawn spawn);

 private:
  explicit PictureFetches(std::size_t in_flight) : in_flight_(in_flight) {}
  void start(std::function<void()> fetch, Spawn spawn);

  std::size_t in_flight_;
  std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<std::pair<std::function<void()>, Spawn>> waiting_;
};

}  // namespace vantly
