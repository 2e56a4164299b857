/*
 * Decides where page fetches may go and limits how many picture fetches run at once. The
 * configured URLs are reduced to scheme, host and port; from these come the picture policy and the
 * list of hosts exempt from the public-address rule, and both are set on a request before it is
 * sent. PictureFetches is separate from the policy: it counts slots under a mutex and passes a
 * finished fetch's slot to the one waiting longest.
 */
#include "services/page_fetches.h"

#include <optional>

namespace vantly {

namespace {

// Where a configured URL points; its path may hold placeholders a URL parser refuses.
std::optional<http::UrlTarget> configured_target(const std::string& url) {
  const std::string authority = url_authority(url);
  if (authority.empty()) return std::nullopt;
  // Keeps the scheme and authority and puts "/" for the path, so placeholders there never reach
  // the parser.
  return http::url_target(url.substr(0, url.find("://")) + "://" + authority + "/");
}

}  // namespace

PictureSources picture_sources(const AppConfig& config) {
  PictureSources sources;
  if (auto cdn = configured_target(config.brand_icon_cdn); cdn && cdn->scheme == "https") sources.icon_cdn = std::move(cdn);
  if (const auto site = configured_target(config.revlyst_site_url)) {
    sources.revlyst_domain = site->host.starts_with("www.") ? site->host.substr(4) : site->host;
  }
  return sources;
}

bool picture_policy_allows(const AppConfig& config, std::string_view url) {
  const auto target = http::url_target(url);
  if (!target || target->scheme != "https") return false;
  const PictureSources sources = picture_sources(config);
  if (sources.icon_cdn && target->host == sources.icon_cdn->host && target->port == sources.icon_cdn->port) return true;
  if (sources.revlyst_domain.empty()) return false;
  const std::string suffix = "." + sources.revlyst_domain;
  // The leading dot makes the match end at a label: for the domain "site.test", "cdn.site.test"
  // passes, while "notsite.test" and the bare "site.test" do not.
  return target->port == 443 && target->host.size() > suffix.size() && target->host.ends_with(suffix);
}

std::vector<std::string> configured_hosts(const AppConfig& config) {
  std::vector<std::string> hosts;
  for (const std::string* url : {&config.revlyst_api_base_url, &config.revlyst_site_url, &config.brand_icon_cdn,
                                 &config.convex_url, &config.updater_endpoint}) {
    if (auto target = configured_target(*url)) hosts.push_back(target->host);
  }
  return hosts;
}

void apply_page_fetch_rules(http::Request& request, const AppConfig& config, bool picture) {
  request.public_addresses_only = true;
  request.private_hosts_allowed = configured_hosts(config);
  if (!picture) return;
  request.max_body_bytes = kPictureMaxBodyBytes;
  // Holds `config` by reference and works out the policy afresh for each URL it is asked about.
  // The refusal text stops at "?" or "#", which keeps query values out of the message.
  request.admit_url = [&config](std::string_view url) -> Status {
    if (picture_policy_allows(config, url)) return ok();
    return fail("pictures are not fetched from " + std::string(url.substr(0, url.find_first_of("?#"))) +
                ": its host is not one the picture policy allows");
  };
}

std::shared_ptr<PictureFetches> PictureFetches::make(std::size_t in_flight) {
  return std::shared_ptr<PictureFetches>(new PictureFetches(in_flight));
}

// The slot is taken here under the lock, before the work starts, so two callers cannot both get
// the last one. At the default of 8, a ninth fetch is queued together with its own spawn.
void PictureFetches::run(std::function<void()> fetch, Spawn spawn) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= in_flight_) {
      waiting_.emplace_back(std::move(fetch), std::move(spawn));
      return;
    }
    ++running_;
  }
  start(std::move(fetch), std::move(spawn));
}

void PictureFetches::start(std::function<void()> fetch, Spawn spawn) {
  auto work = [self = shared_from_this(), fetch = std::move(fetch)]() mutable {
    fetch();
    std::pair<std::function<void()>, Spawn> next;
    {
      std::lock_guard lock(self->mutex_);
      if (self->waiting_.empty()) {
        --self->running_;
        return;
      }
      // The slot passes on without touching running_: with 8 running and one waiting, the count
      // stays at 8 and falls only when the queue is empty.
      next = std::move(self->waiting_.front());
      self->waiting_.pop_front();
    }
    // Called after the lock is released: without a spawn the next fetch runs right here and takes
    // the same mutex when it ends.
    self->start(std::move(next.first), std::move(next.second));
  };
  if (spawn) spawn(std::move(work));
  else work();
}

}  // namespace vantly
