#pragma once
#include "platform/gtk/layer.h"
// The status item on Linux: a StatusNotifierItem on the session bus with a
// DBusMenu, shown by whatever panel hosts such items; a GtkStatusIcon stands
// in while no item host is registered and an XEmbed tray exists.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/host.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace vantly::platform::gtk {

class StatusNotifier {
 public:
  explicit StatusNotifier(StatusItemSpec spec);
  ~StatusNotifier();
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // Exports the item and its menu and starts watching for the watcher.
  Status start();

  // The activation token the item host gave with its last click (empty when
  // none); a Wayland compositor wants it to let the popover take the focus.
  std::string take_activation_token();

  // Shows the label beside the icon and the tooltip, and marks the menu's
  // check item; tells the item host of what changed.
  void set_figure(const StatusFigure& figure);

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

  void export_menu();
  void register_with_watcher();
  void update_fallback();
  void show_fallback(bool shown);
  void report(TrayPath path);
  // Pops the menu at the pointer of `trigger`, or else at (x, y) in physical pixels.
  void pop_menu(const GdkEvent* trigger, int x, int y);
  void deliver(TrayEventKind kind, MouseButton button, ButtonState state, int x, int y);
  GVariant* icon_pixmap() const;
  GVariant* tooltip() const;
  void emit_item_signal(const char* signal, GVariant* parameters);
  // Marks every check row of both menus with the "Hide Figures" state.
  void mark_check_rows();
  // Runs a menu row: its action, or for a check row the request for the other state.
  void choose_row(std::size_t index);
  // The themed icon's name and the folder that holds its theme, when the name resolves.
  void resolve_icon_name();

  StatusItemSpec spec_;
  std::string icon_name_;
  std::string icon_theme_path_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  guint name_id_ = 0;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  guint host_signal_id_ = 0;
  bool watcher_present_ = false;
  bool watcher_has_host_ = false;
  bool reported_ = false;
  TrayPath last_path_ = TrayPath::none;
  DbusmenuServer* menu_server_ = nullptr;
  GtkWidget* fallback_menu_ = nullptr;
  GtkStatusIcon* fallback_ = nullptr;
  std::string activation_token_;
  // What the item shows besides its icon: valid UTF-8, the tooltip body escaped for hosts that read markup.
  std::string label_;
  std::string label_guide_;
  std::string tooltip_title_;
  std::string tooltip_body_;
  std::string tooltip_text_;  // title and lines as plain text, for the legacy tray icon
  bool figures_hidden_ = false;
  std::vector<DbusmenuMenuitem*> check_items_;  // owned by the menu server's root
  bool marking_ = false;  // set while the fallback menu's marks are set from a figure, not clicked
};

// Whether an XEmbed system tray manager (_NET_SYSTEM_TRAY_S<n>) runs on the display.
bool xembed_tray_exists();

}  // namespace vantly::platform::gtk
