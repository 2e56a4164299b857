#pragma once
// One running Vantly per session: the app's identifier as a name on the
// session bus. The first start holds it and answers "show yourself"; a later
// start finds it taken and asks the holder.
#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/result.h"

namespace vantly::platform::gtk {

class AppInstance {
 public:
  explicit AppInstance(std::string app_id);
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  // Takes the name: true when this process now holds it, false when another
  // does; an error when there is no session bus.
  Result<bool> claim();
  // Asks the process that holds the name to show the app.
  Status ask_running_to_show();
  // Waits a moment for the holder to let go of the name (it may be ending).
  void wait_for_release();
  // What this process does when a later start asks; a request that came
  // before is answered now.
  void on_show_request(std::function<void()> show);
  // Gives the name up, so that a successor started now can take it.
  void release();

 private:
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer self);

  std::string name_;
  std::string path_;
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0;
  bool holder_ = false;
  bool show_asked_ = false;
  std::function<void()> show_;
};

}  // namespace vantly::platform::gtk
