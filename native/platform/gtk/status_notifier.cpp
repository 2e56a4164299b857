#include "platform/gtk/status_notifier.h"

#include <unistd.h>

#include <string>

namespace vantly::platform::gtk {

namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

constexpr const char* item_xml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The icon's pixels as the item shows them: a template image takes the
// panel's colour on macOS; Linux panels are mostly dark and cannot recolour a
// pixmap, so a template is drawn white.
std::vector<std::uint8_t> display_pixels(const StatusItemSpec& spec) {
  std::vector<std::uint8_t> pixels = spec.icon.pixels;
  if (spec.icon_is_template) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
  }
  return pixels;
}

// The panel strip at a point: the point's x, from the monitor's edge to the
// work area's edge on the side of the screen the point is on.
PhysicalRect panel_strip_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  if (!monitor) return {x, y, 0, 0};
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle screen, work;
  gdk_monitor_get_geometry(monitor, &screen);
  gdk_monitor_get_workarea(monitor, &work);
  const int screen_top = screen.y * scale, screen_bottom = (screen.y + screen.height) * scale;
  const int work_top = work.y * scale, work_bottom = (work.y + work.height) * scale;
  if (y < (screen_top + screen_bottom) / 2) return {x, screen_top, 0, work_top - screen_top};
  return {x, work_bottom, 0, screen_bottom - work_bottom};
}

int scale_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

}  // namespace

StatusNotifier::StatusNotifier(StatusItemSpec spec) : spec_(std::move(spec)) {}

StatusNotifier::~StatusNotifier() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (bus_ && host_signal_id_) g_dbus_connection_signal_unsubscribe(bus_, host_signal_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (bus_ && object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (bus_) g_object_unref(bus_);
  if (fallback_) g_object_unref(fallback_);
}

GVariant* StatusNotifier::icon_pixmap() const {
  // ARGB32 in network byte order, one entry per size.
  const auto rgba = display_pixels(spec_);
  std::vector<std::uint8_t> argb(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&builder, "(ii@ay)", spec_.icon.width, spec_.icon.height, bytes);
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifier::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                          const char* property, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->spec_.id.c_str());
  if (name == "Title") return g_variant_new_string(self->spec_.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName" || name == "AttentionIconName" || name == "OverlayIconName") return g_variant_new_string("");
  if (name == "IconPixmap") return self->icon_pixmap();
  if (name == "ToolTip") {
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &none, self->spec_.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifier::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  const std::string name = method;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Scroll") return;
  gint32 x = 0, y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  // The item host reports a finished click; the press half never reaches us.
  if (name == "Activate") self->deliver(TrayEventKind::click, MouseButton::left, ButtonState::up, x, y);
  else if (name == "SecondaryActivate") self->deliver(TrayEventKind::click, MouseButton::middle, ButtonState::up, x, y);
  else if (name == "ContextMenu") self->deliver(TrayEventKind::click, MouseButton::right, ButtonState::up, x, y);
}

void StatusNotifier::deliver(TrayEventKind kind, MouseButton button, ButtonState state, int x, int y) {
  if (!spec_.on_event) return;
  spec_.on_event(TrayEvent{kind, button, state, {x, y}, panel_strip_at(x, y)});
}

void StatusNotifier::register_with_watcher() {
  g_dbus_connection_call(bus_, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  g_dbus_connection_call(
      bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        auto* self = static_cast<StatusNotifier*>(data);
        self->watcher_has_host_ = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        self->update_fallback();
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

void StatusNotifier::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  static_cast<StatusNotifier*>(data)->register_with_watcher();
}

void StatusNotifier::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  self->watcher_has_host_ = false;
  self->update_fallback();
}

void StatusNotifier::on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                       GVariant*, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  if (g_str_equal(signal, "StatusNotifierHostRegistered")) self->watcher_has_host_ = true;
  else if (g_str_equal(signal, "StatusNotifierHostUnregistered")) self->watcher_has_host_ = false;
  else return;
  self->update_fallback();
}

void StatusNotifier::update_fallback() { show_fallback(!watcher_has_host_); }

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void StatusNotifier::show_fallback(bool shown) {
  if (!shown) {
    if (fallback_) gtk_status_icon_set_visible(fallback_, FALSE);
    return;
  }
  if (!fallback_) {
    auto* pixels = new std::vector<std::uint8_t>(display_pixels(spec_));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, spec_.icon.width, spec_.icon.height, spec_.icon.width * 4,
        [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels);
    fallback_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(fallback_, spec_.tooltip.c_str());
    gtk_status_icon_set_name(fallback_, spec_.id.c_str());
    gtk_status_icon_set_title(fallback_, spec_.tooltip.c_str());
    auto on_button = +[](GtkStatusIcon* icon, GdkEventButton* event, gpointer data) -> gboolean {
      auto* self = static_cast<StatusNotifier*>(data);
      if (!self->spec_.on_event) return TRUE;
      TrayEvent tray{};
      tray.kind = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS ? TrayEventKind::double_click
                                                                                       : TrayEventKind::click;
      tray.button = event->button == 1 ? MouseButton::left : event->button == 2 ? MouseButton::middle : MouseButton::right;
      tray.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::up : ButtonState::down;
      GdkRectangle area{};
      GdkScreen* screen = nullptr;
      const int scale = scale_at(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
      if (gtk_status_icon_get_geometry(icon, &screen, &area, nullptr)) {
        tray.rect = PhysicalRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
      } else {
        tray.rect = PhysicalRect{static_cast<int>(event->x_root) * scale, static_cast<int>(event->y_root) * scale, 0, 0};
      }
      tray.cursor = {static_cast<int>(event->x_root) * scale, static_cast<int>(event->y_root) * scale};
      self->spec_.on_event(tray);
      return TRUE;
    };
    g_signal_connect(fallback_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(fallback_, "button-release-event", G_CALLBACK(on_button), this);
  }
  gtk_status_icon_set_visible(fallback_, TRUE);
}
G_GNUC_END_IGNORE_DEPRECATIONS

Status StatusNotifier::start() {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_) {
    // No session bus, so no item host either: the legacy tray is all there is.
    g_clear_error(&error);
    show_fallback(true);
    return ok();
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {&StatusNotifier::on_method_call, &StatusNotifier::on_get_property,
                                              nullptr, {}};
  object_id_ = g_dbus_connection_register_object(bus_, item_path, g_dbus_node_info_lookup_interface(node, item_interface),
                                                 &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!object_id_) {
    std::string message = std::string("could not export the status item: ") + error->message;
    g_error_free(error);
    return fail(message);
  }
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  host_signal_id_ = g_dbus_connection_signal_subscribe(bus_, watcher_name, watcher_name, nullptr, watcher_path,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &StatusNotifier::on_watcher_signal, this, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &StatusNotifier::on_watcher_appeared,
                                             &StatusNotifier::on_watcher_vanished, this, nullptr);
  return ok();
}

}  // namespace vantly::platform::gtk
