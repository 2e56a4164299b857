#pragma once
#include "shell/layer.h"
// The popover's page while nobody looks at it. Once the popover has stayed
// hidden for a while its window and page are let go, and the web process with
// them; what the page must carry over (its figures, the previous results its
// alerts compare with, when its refresh timer next fires) it hands over
// beforehand, and the next page takes it back. The page is created again,
// hidden, when its timer is due or an event is sent to it, and shown when
// the user opens the popover. A hidden page is also made again, in a new web
// process, when the shell asks (see renew).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "platform/host.h"
#include "shell/hidden_release.h"
#include "shell/window_dressing.h"

namespace vantly {

// Long enough that a popover opened every few minutes keeps its page and
// opens at once (a page made again takes about half a second to show); a
// page nobody looks at costs, with its web process, about 90 MiB.
inline constexpr std::chrono::milliseconds popover_release_delay = std::chrono::minutes(5);
// Automation builds read another delay from here, so a bench need not wait minutes.
inline constexpr const char* popover_release_delay_variable = "VANTLY_POPOVER_RELEASE_SECONDS";
// Events sent to a released page are kept for the next one, the latest few.
inline constexpr std::size_t held_popover_events = 16;

std::chrono::milliseconds popover_release_delay_for(const AppConfig& config);

struct HeldEvent {
  std::string event;
  nlohmann::json payload;
  std::string source;
};

class PopoverWindow {
 public:
  using Clock = std::function<std::int64_t()>;  // wall-clock ms, as the page's Date.now()
  PopoverWindow(platform::Host& host, const AppConfig& config, AccentPush push_accent,
                std::chrono::milliseconds release_delay = popover_release_delay, Clock now_ms = nullptr);

  // Creates the window again when it was let go. True when it exists.
  bool ensure();
  // The host mapped (true) or unmapped (false) the window. Main thread.
  void visibility_changed(bool visible);
  // How many times the popover has been shown, page made again or not. The
  // page's focus events carry it, and the hide it asks for on losing the
  // focus names the show it lost it in (see hide_after_focus_loss).
  std::uint64_t shows() const { return shows_; }
  // The hide the page asks for once the popover lost the focus. A page busy
  // with a large answer asks late, after the popover may have been put away
  // and shown again by a click; that newer show is left alone. True when hidden.
  bool hide_after_focus_loss(std::uint64_t shown);
  // An event for the page: while the page is released, or made again and not
  // yet listening, it is kept (and a released page made again), and the page
  // takes it with its state (true); otherwise the caller sends it at once (false).
  bool hold(HeldEvent event);

  // What the page hands over, and when its refresh timer next fires (wall-clock ms).
  void keep_state(nlohmann::json state, std::optional<std::int64_t> wake_at_ms);
  // What a new page starts from: {"state": ..., "events": [...]}; the events
  // are handed over once.
  nlohmann::json take_state();

  bool released() const { return released_; }
  // Lets a hidden page go and makes it again at once, hidden. The web process
  // ends with its last page, so the new page starts in a new one, without
  // what other pages left in the old. Not while the popover is shown.
  void renew();

 private:
  void on_released();

  platform::Host& host_;
  const AppConfig config_;
  AccentPush push_accent_;
  Clock now_ms_;
  bool released_ = false;
  // Made again and not yet listening: events still wait.
  bool page_pending_ = false;
  // Counts releases: a wake checks that it belongs to the latest one.
  unsigned releases_ = 0;
  std::uint64_t shows_ = 0;
  nlohmann::json state_;
  std::optional<std::int64_t> wake_at_ms_;
  std::vector<HeldEvent> events_;
  HiddenRelease release_;
};

}  // namespace vantly
