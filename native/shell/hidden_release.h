#pragma once
#include "shell/layer.h"
// Lets a window go once it has stayed hidden for a while: each hide starts
// the wait, and a show or a later hide in between voids it.
#include <chrono>
#include <functional>
#include <string>

#include "platform/host.h"

namespace vantly {

class HiddenRelease {
 public:
  // `released` runs once the window was closed by the release.
  HiddenRelease(platform::Host& host, std::string label, std::chrono::milliseconds delay,
                std::function<void()> released)
      : host_(host), label_(std::move(label)), delay_(delay), released_(std::move(released)) {}

  // The host mapped (true) or unmapped (false) the window. Main thread.
  void visibility_changed(bool visible) {
    const unsigned change = ++visibility_changes_;
    if (visible) return;
    host_.post_after(delay_, [this, change] { release_if_still_hidden(change); });
  }

 private:
  void release_if_still_hidden(unsigned hidden_since) {
    // Shown again since, destroyed by other means, or shown without the host saying so.
    if (hidden_since != visibility_changes_ || !host_.has_window(label_)) return;
    if (auto visible = host_.is_visible(label_); !visible || *visible) return;
    if (host_.close(label_) && released_) released_();
  }

  platform::Host& host_;
  const std::string label_;
  std::chrono::milliseconds delay_;
  std::function<void()> released_;
  // Counts hides and shows: a release checks that no show came after its hide.
  unsigned visibility_changes_ = 0;
};

}  // namespace vantly
