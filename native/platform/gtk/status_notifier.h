#pragma once
#include "platform/gtk/layer.h"
// The status item on Linux: a StatusNotifierItem on the session bus, shown by
// whatever panel hosts such items; a GtkStatusIcon stands in while no item
// host is registered.
#include <gtk/gtk.h>

#include "platform/host.h"

namespace vantly::platform::gtk {

class StatusNotifier {
 public:
  explicit StatusNotifier(StatusItemSpec spec);
  ~StatusNotifier();
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // Exports the item and starts watching for the watcher; fails without a session bus.
  Status start();

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                const char* signal, GVariant* parameters, gpointer self);

  void register_with_watcher();
  void update_fallback();
  void show_fallback(bool shown);
  void deliver(TrayEventKind kind, MouseButton button, ButtonState state, int x, int y);
  GVariant* icon_pixmap() const;

  StatusItemSpec spec_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  guint name_id_ = 0;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  guint host_signal_id_ = 0;
  bool watcher_has_host_ = false;
  GtkStatusIcon* fallback_ = nullptr;
};

}  // namespace vantly::platform::gtk
