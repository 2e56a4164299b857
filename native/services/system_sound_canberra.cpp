// The confirmation sound on Linux: the sound theme's "complete" event through
// libcanberra, played in the background.
#include <canberra.h>

#include <mutex>

#include "services/system_queries.h"

namespace vantly {

void play_system_sound() {
  static std::mutex mutex;
  static ca_context* context = nullptr;
  static bool unavailable = false;
  std::lock_guard lock(mutex);
  if (unavailable) return;
  if (!context && ca_context_create(&context) != CA_SUCCESS) {
    context = nullptr;
    unavailable = true;
    return;
  }
  // Playback continues on its own; a missing sound or sound server is not an error.
  ca_context_play(context, 0, CA_PROP_EVENT_ID, "complete", CA_PROP_EVENT_DESCRIPTION, "Copied", nullptr);
}

}  // namespace vantly
