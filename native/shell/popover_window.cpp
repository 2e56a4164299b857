#include "shell/popover_window.h"

#include <cstdlib>
#include <string>

#include "services/record_log.h"
#include "shell/popover.h"

namespace vantly {

using nlohmann::json;
using namespace platform;

namespace {
std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::chrono::milliseconds popover_release_delay_for(const AppConfig& config) {
  if (!config.automation) return popover_release_delay;
  const char* text = std::getenv(popover_release_delay_variable);
  if (!text || !*text) return popover_release_delay;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  // The whole text must be a positive number: "30" gives 30 seconds, while "30s", "0" and "-5"
  // fall back to the default.
  if (*end != '\0' || seconds <= 0) return popover_release_delay;
  return std::chrono::seconds(seconds);
}

PopoverWindow::PopoverWindow(Host& host, const AppConfig& config, AccentPush push_accent,
                             std::chrono::milliseconds release_delay, Clock now_ms)
    : host_(host),
      config_(config),
      push_accent_(std::move(push_accent)),
      now_ms_(now_ms ? std::move(now_ms) : Clock(system_now_ms)),
      release_(host, std::string(popover_label), release_delay, [this] { on_released(); }) {}

bool PopoverWindow::ensure() {
  if (host_.has_window(popover_label)) return true;
  // Only a window that was let go is made again; one missing for another reason is reported as
  // absent.
  if (!released_) return false;
  if (!host_.create_window(popover_window_spec(config_))) return false;
  dress_new_window(host_, popover_label, push_accent_);
  released_ = false;
  // Until it has taken its state, the new page listens to nothing yet.
  page_pending_ = true;
  write_record(RecordLevel::info, popover_log_target, "Popover page created again");
  // Created hidden: it goes again after the delay unless it is shown first.
  visibility_changed(false);
  return true;
}

void PopoverWindow::visibility_changed(bool visible) {
  if (visible) ++shows_;
  release_.visibility_changed(visible);
}

bool PopoverWindow::hide_after_focus_loss(std::uint64_t shown) {
  // If focus was lost in show 3 and the popover has since been reopened as show 4, the late
  // request carries 3 and is ignored.
  if (shown != shows_) return false;
  return host_.hide(popover_label).ok();
}

void PopoverWindow::on_released() {
  released_ = true;
  const unsigned release = ++releases_;
  write_record(RecordLevel::info, popover_log_target, "Popover page let go while hidden");
  if (!wake_at_ms_) return;
  // A wake time already past gives a wait of zero, not a negative one.
  const auto wait = std::chrono::milliseconds(std::max<std::int64_t>(0, *wake_at_ms_ - now_ms_()));
  host_.post_after(wait, [this, release] {
    // An event may have remade the page, and a second release followed, before this fires: the
    // first wake then holds 1 against a count of 2 and does nothing.
    if (release == releases_ && released_) (void)ensure();
  });
}

void PopoverWindow::renew() {
  if (released_ || page_pending_ || !host_.has_window(popover_label)) return;
  if (auto visible = host_.is_visible(popover_label); !visible || *visible) return;
  if (!host_.close(popover_label)) return;
  released_ = true;
  write_record(RecordLevel::info, popover_log_target, "Popover page made again in a new web process");
  (void)ensure();
}

bool PopoverWindow::hold(HeldEvent event) {
  if (!released_ && !page_pending_) return false;
  // With 16 events waiting, the oldest makes room for the new one.
  if (events_.size() == held_popover_events) events_.erase(events_.begin());
  // Stored before the window is tried, so the event still waits if creation fails.
  events_.push_back(std::move(event));
  (void)ensure();
  return true;
}

void PopoverWindow::keep_state(json state, std::optional<std::int64_t> wake_at_ms) {
  state_ = std::move(state);
  wake_at_ms_ = wake_at_ms;
}

json PopoverWindow::take_state() {
  json events = json::array();
  for (auto& held : events_) {
    events.push_back({{"event", std::move(held.event)}, {"payload", std::move(held.payload)}, {"source", std::move(held.source)}});
  }
  events_.clear();
  page_pending_ = false;
  // The state is copied, not moved, so a later page can take it again.
  return {{"state", state_}, {"events", std::move(events)}};
}

}  // namespace vantly
