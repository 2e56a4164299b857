/*
 * Sets the limits on a fetch made for a page and caps how many picture fetches run at once. A
 * fetch takes a free slot or waits in a queue, and a finishing one passes its slot to the oldest
 * waiter.
 */
#include "shell/page_fetches.h"

#include "shell/csp.h"

namespace vantly {

void apply_page_fetch_rules(http::Request& request, const AppConfig& config, bool picture) {
  request.public_addresses_only = true;
  request.private_hosts_allowed = configured_hosts(config);
  if (!picture) return;
  request.max_body_bytes = kPictureMaxBodyBytes;
  // Holds `config` by reference, so it must outlive the request.
  request.admit_url = [&config](std::string_view url) -> Status {
    if (picture_policy_allows(config, url)) return ok();
    return fail("pictures are not fetched from " + std::string(url.substr(0, url.find_first_of("?#"))) +
                ": its host is not one the picture policy allows");
  };
}

std::shared_ptr<PictureFetches> PictureFetches::make(Spawn spawn, std::size_t in_flight) {
  return std::shared_ptr<PictureFetches>(new PictureFetches(std::move(spawn), in_flight));
}

void PictureFetches::run(std::function<void()> fetch) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= in_flight_) {
      waiting_.push_back(std::move(fetch));
      return;
    }
    ++running_;
  }
  start(std::move(fetch));
}

void PictureFetches::start(std::function<void()> fetch) {
  // The task's shared pointer keeps the queue alive until its fetch ends.
  spawn_([self = shared_from_this(), fetch = std::move(fetch)]() mutable {
    fetch();
    std::function<void()> next;
    {
      std::lock_guard lock(self->mutex_);
      if (self->waiting_.empty()) {
        --self->running_;
        return;
      }
      // `running_` stays unchanged here: the slot moves on to this fetch.
      next = std::move(self->waiting_.front());
      self->waiting_.pop_front();
    }
    self->start(std::move(next));
  });
}

}  // namespace vantly
