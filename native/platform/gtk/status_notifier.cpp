/*
 * Puts one item in the panel: over D-Bus for a StatusNotifierItem host, or as a GtkStatusIcon on
 * X11 while no host is known. start() exports the object and its menu before it watches for the
 * watcher; the watcher's replies and signals then set two flags, from which update_fallback()
 * picks what is shown and reported. set_figure() renews the label, the tooltips and the check
 * marks of both menus. Clicks from either route end in spec_.on_event, and menu choices in
 * choose_row(). The callbacks carry a bare `this`, so the object must stay at one address while
 * they are connected.
 */
#include "platform/gtk/status_notifier.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <gdk/gdkx.h>
// Xlib names a type Status by macro; ours is vantly::Status.
#undef Status

#include <string>

namespace vantly::platform::gtk {

namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
// Answered for the Menu property when there are no rows: its type is an object path, which may not
// be empty.
constexpr const char* no_menu_path = "/NO_DBUSMENU";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
// Both menus keep a row's index in spec_.menu under this key on the item itself; separators carry
// none.
constexpr const char* row_key = "vantly-menu-row";
// The size a panel icon is drawn at when the tray does not say.
constexpr int usual_panel_icon_size = 22;

// GDBus checks incoming calls against this description, so on_method_call() can unpack the
// arguments without testing their types. A method or property added here needs its branch in the
// handlers too.
constexpr const char* item_xml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)XML";

// The pixmaps the item offers: the ones coloured for the panel; else the one
// icon, a template drawn white as most Linux panels are dark.
std::vector<RgbaImage> offered_pixmaps(const StatusItemSpec& spec) {
  // The result holds at least one image either way, which pixmap_for() relies on.
  if (!spec.pixmaps.empty()) return spec.pixmaps;
  RgbaImage image = spec.icon;
  if (spec.icon_is_template) {
    // Only the colour turns white; alpha keeps the shape, so a pixel 0,0,0,128 becomes
    // 255,255,255,128. The bound i + 3 skips an incomplete pixel at the end.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 255;
  }
  return {image};
}

// The smallest pixmap at least `size` wide, else the largest.
const RgbaImage& pixmap_for(const std::vector<RgbaImage>& pixmaps, int size) {
  // `pixmaps` must not be empty. With widths 16, 22 and 44, a size of 22 gives 22, 24 gives 44,
  // and 64 gives 44 as the largest. The result points into the vector, so a caller that passes a
  // temporary must use it within the same expression.
  const RgbaImage* best = &pixmaps.front();
  for (const auto& pixmap : pixmaps) {
    const bool fits = pixmap.width >= size;
    const bool best_fits = best->width >= size;
    if ((fits && (!best_fits || pixmap.width < best->width)) || (!fits && !best_fits && pixmap.width > best->width)) {
      best = &pixmap;
    }
  }
  return *best;
}

// The pixbuf does not copy the bytes it is given, so it gets a heap copy of its own, which the
// callback deletes when the pixbuf is finalised. The caller owns the returned reference.
GdkPixbuf* to_pixbuf(const RgbaImage& image) {
  auto* pixels = new std::vector<std::uint8_t>(image.pixels);
  return gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels);
}

// The panel strip at a point: the point's x, from the monitor's edge to the
// work area's edge on the side of the screen the point is on.
PhysicalRect panel_strip_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  if (!monitor) return {x, y, 0, 0};
  // GDK gives both rectangles in application pixels; the scale turns them into device pixels.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle screen, work;
  gdk_monitor_get_geometry(monitor, &screen);
  gdk_monitor_get_workarea(monitor, &work);
  const int screen_top = screen.y * scale, screen_bottom = (screen.y + screen.height) * scale;
  const int work_top = work.y * scale, work_bottom = (work.y + work.height) * scale;
  // On a 1080 high screen at scale 1 with a work area from 0 to 1040, a click at y 1060 lies below
  // the middle (540) and gives top 1040, height 40. With a 32 pixel bar at the top, a click at y
  // 10 gives top 0, height 32.
  if (y < (screen_top + screen_bottom) / 2) return {x, screen_top, 0, work_top - screen_top};
  return {x, work_bottom, 0, screen_bottom - work_bottom};
}

int scale_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  // Without a monitor the answer is 1, so pop_menu() can divide by it.
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// Texts from outside (startup names) may hold any bytes; the bus takes only UTF-8.
std::string valid_utf8(const std::string& text) {
  // Invalid bytes come back as the U+FFFD replacement character; valid text is unchanged. GLib
  // allocates the result, hence the copy and the g_free.
  gchar* made = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string valid = made;
  g_free(made);
  return valid;
}

// Some hosts read the tooltip's body as markup: a startup called "<b>" stays text.
std::string markup_escaped(const std::string& text) {
  // "<b>" becomes "&lt;b&gt;". The input has to be UTF-8 already, so set_figure() runs
  // valid_utf8() first.
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Guards the Xlib calls, the GtkStatusIcon and our own popup menu, none of which apply on a
// Wayland display.
bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace

// A running XEmbed tray owns an X selection named after its screen, "_NET_SYSTEM_TRAY_S0" for
// screen 0, so the selection having an owner means there is a tray. The answer holds for this
// moment only and is asked again on each update_fallback().
bool xembed_tray_exists() {
  if (!on_x11()) return false;
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom atom = XInternAtom(xdisplay, selection.c_str(), False);
  return XGetSelectionOwner(xdisplay, atom) != None;
}

// The tooltip members read spec_, and members are initialised in the order they are declared, so
// spec_ has to be declared before them.
StatusNotifier::StatusNotifier(StatusItemSpec spec)
    : spec_(std::move(spec)), tooltip_title_(valid_utf8(spec_.tooltip)), tooltip_text_(tooltip_title_) {}

// An id of 0 means that step of start() was never reached, as when there was no session bus. The
// ids that belong to the connection are given back while bus_ is still held.
StatusNotifier::~StatusNotifier() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (bus_ && host_signal_id_) g_dbus_connection_signal_unsubscribe(bus_, host_signal_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (bus_ && object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (menu_server_) g_object_unref(menu_server_);
  if (bus_) g_object_unref(bus_);
  if (fallback_) g_object_unref(fallback_);
  if (fallback_menu_) gtk_widget_destroy(fallback_menu_);
}

// Each token is handed out once: the exchange leaves an empty string until the host provides
// another.
std::string StatusNotifier::take_activation_token() { return std::exchange(activation_token_, {}); }

// icon_name_ stays empty unless the theme really has the icon, so a host is not sent looking for a
// name it cannot find.
void StatusNotifier::resolve_icon_name() {
  if (spec_.icon_name.empty()) return;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return;
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, spec_.icon_name.c_str(), usual_panel_icon_size,
                                                 static_cast<GtkIconLookupFlags>(0));
  if (!info) return;  // not installed: the pixmaps stand in
  // The file name belongs to `info`, so it is copied before the unref; an icon without a file
  // gives null, taken here as empty.
  const std::string file = gtk_icon_info_get_filename(info) ? gtk_icon_info_get_filename(info) : "";
  g_object_unref(info);
  icon_name_ = spec_.icon_name;
  // Hosts that read the item's own theme folder find it there: ".../icons" of ".../icons/hicolor/...".
  if (auto at = file.find("/hicolor/"); at != std::string::npos) icon_theme_path_ = file.substr(0, at);
}

GVariant* StatusNotifier::icon_pixmap() const {
  // ARGB32 in network byte order, one entry per size.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const RgbaImage& image : offered_pixmaps(spec_)) {
    const auto& rgba = image.pixels;
    std::vector<std::uint8_t> argb(rgba.size());
    // Alpha moves from last to first: the RGBA bytes 10,20,30,255 go out as 255,10,20,30. Written
    // byte by byte, the order does not depend on the machine's endianness.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      argb[i] = rgba[i + 3];
      argb[i + 1] = rgba[i];
      argb[i + 2] = rgba[i + 1];
      argb[i + 3] = rgba[i + 2];
    }
    // The array is copied into the variant, so `argb` may go at the end of the round; the builder
    // then takes over the floating variant.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// Properties are built afresh from the current fields at each read, so a field must be updated
// before the signal that announces it. GDBus takes over the returned variant; a null return has to
// come with `error` set.
GVariant* StatusNotifier::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                          const char* property, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->spec_.id.c_str());
  if (name == "Title") return g_variant_new_string(self->spec_.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(self->icon_name_.c_str());
  if (name == "IconThemePath") return g_variant_new_string(self->icon_theme_path_.c_str());
  if (name == "AttentionIconName" || name == "OverlayIconName") return g_variant_new_string("");
  if (name == "IconPixmap") return self->icon_pixmap();
  if (name == "ToolTip") return self->tooltip();
  if (name == "XAyatanaLabel") return g_variant_new_string(self->label_.c_str());
  if (name == "XAyatanaLabelGuide") return g_variant_new_string(self->label_guide_.c_str());
  // A left click stays a click (Activate); the menu is for hosts that offer one.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(self->menu_server_ ? menu_path : no_menu_path);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// Each invocation must be answered exactly once, on every path, or the caller waits until its call
// times out.
void StatusNotifier::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  const std::string name = method;
  if (name == "ProvideXdgActivationToken") {
    const char* token = nullptr;
    // "&s" lends a pointer into `parameters`, so the token is copied into the member before the
    // call ends.
    g_variant_get(parameters, "(&s)", &token);
    self->activation_token_ = token ? token : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The reply goes out before any handler runs, so the host does not wait for the app's work or
  // for a menu to open.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Scroll carries (is), not (ii), so it has to leave before the coordinates are unpacked.
  if (name == "Scroll") return;
  gint32 x = 0, y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  // The item host reports a finished click; the press half never reaches us.
  if (name == "Activate") self->deliver(TrayEventKind::click, MouseButton::left, ButtonState::up, x, y);
  else if (name == "SecondaryActivate") self->deliver(TrayEventKind::click, MouseButton::middle, ButtonState::up, x, y);
  else if (name == "ContextMenu") {
    // Hosts that do not read the item's DBusMenu ask for the menu this way.
    self->pop_menu(nullptr, x, y);
    // The app hears of the right click too, whether or not pop_menu() had a menu to show.
    self->deliver(TrayEventKind::click, MouseButton::right, ButtonState::up, x, y);
  }
}

GVariant* StatusNotifier::tooltip() const {
  // The themed icon, no pixmaps of its own (hosts show the item's), the product's name over the lines.
  GVariantBuilder none;
  // The builder stays empty to make an empty array of the right type; g_variant_new() ends it, so
  // it needs no clearing.
  g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
  return g_variant_new("(sa(iiay)ss)", icon_name_.c_str(), &none, tooltip_title_.c_str(), tooltip_body_.c_str());
}

// Takes over `parameters` in both cases. With nothing exported, the floating variant is sunk and
// released here, as no emit call will consume it. The null destination makes the signal a
// broadcast.
void StatusNotifier::emit_item_signal(const char* signal, GVariant* parameters) {
  if (!bus_ || !object_id_) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, item_path, item_interface, signal, parameters, nullptr);
}

// Compares the new figure with what was last sent and signals only the parts that differ, so
// repeated equal figures cause no bus traffic. Without a bus the fields are still stored, for the
// fallback icon to use.
void StatusNotifier::set_figure(const StatusFigure& figure) {
  const std::string label = valid_utf8(figure.label);
  const std::string guide = valid_utf8(figure.guide);
  std::string title = valid_utf8(figure.tooltip_title.empty() ? spec_.tooltip : figure.tooltip_title);
  // Two forms are built side by side: `body` is escaped and has no title, `text` is plain and
  // starts with it. Title "App" with the lines "a<b" and "c" gives the body "a&lt;b\nc" and the
  // text "App\na<b\nc".
  std::string body, text = title;
  for (const auto& line : figure.tooltip_lines) {
    const std::string valid = valid_utf8(line);
    if (!body.empty()) body += '\n';
    body += markup_escaped(valid);
    text += '\n' + valid;
  }
  if (label != label_ || guide != label_guide_) {
    label_ = label;
    label_guide_ = guide;
    emit_item_signal("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), label_guide_.c_str()));
  }
  // NewToolTip carries no value: a host reads the ToolTip property again, so both members are set
  // before it is sent.
  if (title != tooltip_title_ || body != tooltip_body_) {
    tooltip_title_ = std::move(title);
    tooltip_body_ = std::move(body);
    emit_item_signal("NewToolTip", nullptr);
  }
  tooltip_text_ = std::move(text);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (fallback_) gtk_status_icon_set_tooltip_text(fallback_, tooltip_text_.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (figure.figures_hidden != figures_hidden_) {
    figures_hidden_ = figure.figures_hidden;
    mark_check_rows();
  }
}

// Writes figures_hidden_ into every check row of the exported menu and, once it has been built, of
// the popup menu.
void StatusNotifier::mark_check_rows() {
  const int state = figures_hidden_ ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED;
  for (DbusmenuMenuitem* item : check_items_) dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, state);
  if (!fallback_menu_) return;
  // In GTK 3, changing a check item from code emits "activate" just as a click does. The flag
  // makes the handler return early; without it, marking a row would count as choosing it and call
  // the row's toggle.
  marking_ = true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(fallback_menu_));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_CHECK_MENU_ITEM(child->data)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(child->data), figures_hidden_);
  }
  // Only the list is ours to free; the items in it belong to the menu.
  g_list_free(children);
  marking_ = false;
}

// Both menus end here with the row's position in spec_.menu, separators counted. A row may have
// `choose`, `toggle`, both or neither; `toggle` is asked for the opposite of the present state.
void StatusNotifier::choose_row(std::size_t index) {
  if (index >= spec_.menu.size()) return;
  const MenuRow& row = spec_.menu[index];
  if (row.choose) row.choose();
  // The mark stays as it is until a figure with the asked-for state comes back.
  if (row.toggle) row.toggle(!figures_hidden_);
}

// A call over the bus names a point but not the icon's rectangle, so the event's rectangle is
// worked out from the panel strip at that point.
void StatusNotifier::deliver(TrayEventKind kind, MouseButton button, ButtonState state, int x, int y) {
  if (!spec_.on_event) return;
  spec_.on_event(TrayEvent{kind, button, state, {x, y}, panel_strip_at(x, y)});
}

// Builds the DBusMenu tree once, one item per row in the order of spec_.menu. With no rows
// menu_server_ stays null, and the Menu property then answers no_menu_path.
void StatusNotifier::export_menu() {
  if (spec_.menu.empty()) return;
  menu_server_ = dbusmenu_server_new(menu_path);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (std::size_t row = 0; row < spec_.menu.size(); ++row) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    // An empty label makes a separator, with no index and no handler.
    if (spec_.menu[row].label.empty()) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, spec_.menu[row].label.c_str());
      if (spec_.menu[row].toggle) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           figures_hidden_ ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                           : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        // A bare pointer without a reference: the item lives as long as the server keeps the tree,
        // so check_items_ must not be used after menu_server_ is released.
        check_items_.push_back(item);
      }
      // Row 0 is stored as a null pointer and reads back as 0, so a missing index cannot be told
      // from the first row.
      g_object_set_data(G_OBJECT(item), row_key, GUINT_TO_POINTER(row));
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* chosen, guint, gpointer data) {
                         auto* self = static_cast<StatusNotifier*>(data);
                         self->choose_row(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(chosen), row_key)));
                       }),
                       this);
    }
    dbusmenu_menuitem_child_append(root, item);
    // The root now holds the item, so our reference can go; the same holds below for the root once
    // the server has it.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(menu_server_, root);
  g_object_unref(root);
}

// The menu is built at the first request and kept, so later calls only place it. `trigger` is the
// click on the fallback icon, and x and y count only when it is null.
void StatusNotifier::pop_menu(const GdkEvent* trigger, int x, int y) {
  // A menu of our own needs an X11 pointer to hang from.
  if (spec_.menu.empty() || !on_x11()) return;
  if (!fallback_menu_) {
    fallback_menu_ = gtk_menu_new();
    g_object_ref_sink(fallback_menu_);
    for (std::size_t row = 0; row < spec_.menu.size(); ++row) {
      const MenuRow& entry = spec_.menu[row];
      GtkWidget* item = entry.label.empty() ? gtk_separator_menu_item_new()
                        : entry.toggle      ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                                            : gtk_menu_item_new_with_label(entry.label.c_str());
      // The first mark is set before "activate" is connected, so that it does not reach
      // choose_row().
      if (entry.toggle) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), figures_hidden_);
      if (!entry.label.empty()) {
        g_object_set_data(G_OBJECT(item), row_key, GUINT_TO_POINTER(row));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                           auto* self = static_cast<StatusNotifier*>(data);
                           if (self->marking_) return;
                           self->choose_row(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(chosen), row_key)));
                           // A check item marks itself on a click; the mark follows the figure instead.
                           if (GTK_IS_CHECK_MENU_ITEM(chosen)) self->mark_check_rows();
                         }),
                         this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu_), item);
    }
    gtk_widget_show_all(fallback_menu_);
  }
  if (trigger) {
    gtk_menu_popup_at_pointer(GTK_MENU(fallback_menu_), trigger);
    return;
  }
  // Asked over the bus, with no event to hang from: at the point the host gave.
  const int scale = scale_at(x, y);
  // The popup is placed in application pixels: at scale 2, the point 2000,40 becomes 1000,20.
  GdkRectangle point{x / scale, y / scale, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(fallback_menu_), gdk_get_default_root_window(), &point, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Tells the app which tray route is in use, on the first call and then only when it changes.
// reported_ is needed because last_path_ holds some value before anything was reported.
void StatusNotifier::report(TrayPath path) {
  if (reported_ && path == last_path_) return;
  reported_ = true;
  last_path_ = path;
  if (spec_.on_tray_path) spec_.on_tray_path(path);
}

// Announces the item, then asks whether a host is there already, since the watcher's signals tell
// only of later changes. The first call has no callback, so its failure goes unnoticed; the second
// decides about the fallback.
void StatusNotifier::register_with_watcher() {
  g_dbus_connection_call(bus_, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  g_dbus_connection_call(
      bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // A failed call gives a null reply: watcher_has_host_ keeps its value, and the fallback is
        // still brought up to date.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto* self = static_cast<StatusNotifier*>(data);
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          // The "(v)" asked for fixes only the outer type, so the value inside is checked before
          // it is read as a boolean.
          self->watcher_has_host_ = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        self->update_fallback();
      },
      this);
}

// Runs when the watcher is found at startup and again whenever it returns after a restart, which
// is how the item gets registered anew.
void StatusNotifier::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  self->watcher_present_ = true;
  self->register_with_watcher();
}

// Also runs once at startup when nobody owns the watcher's name, which is what first brings up the
// fallback there.
void StatusNotifier::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  self->watcher_present_ = false;
  self->watcher_has_host_ = false;
  self->update_fallback();
}

void StatusNotifier::on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                       GVariant*, gpointer data) {
  auto* self = static_cast<StatusNotifier*>(data);
  // The subscription names no signal, so the watcher's other signals arrive here too and are
  // passed over.
  if (g_str_equal(signal, "StatusNotifierHostRegistered")) self->watcher_has_host_ = true;
  else if (g_str_equal(signal, "StatusNotifierHostUnregistered")) self->watcher_has_host_ = false;
  else return;
  self->update_fallback();
}

// A known host hides the fallback and, with the watcher present, reports status_notifier. Without
// a host an XEmbed tray reports xembed; a watcher alone still reports status_notifier, and with
// neither the report is none. Call it after every change to the two watcher flags.
void StatusNotifier::update_fallback() {
  show_fallback(!watcher_has_host_);
  const bool xembed = xembed_tray_exists();
  if (watcher_present_ && (watcher_has_host_ || !xembed)) report(TrayPath::status_notifier);
  else report(xembed ? TrayPath::xembed : TrayPath::none);
}

// The icon and its handlers are made the first time they are needed; after that only the
// visibility changes, so hiding and showing does not connect the handlers twice.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void StatusNotifier::show_fallback(bool shown) {
  if (!shown) {
    if (fallback_) gtk_status_icon_set_visible(fallback_, FALSE);
    return;
  }
  // GtkStatusIcon is an X11 (XEmbed) thing only.
  if (!on_x11()) return;
  if (!fallback_) {
    // The tray's real size is not known yet, so the first pixmap is chosen for the usual one;
    // "size-changed" replaces it.
    GdkPixbuf* pixbuf = to_pixbuf(pixmap_for(offered_pixmaps(spec_), usual_panel_icon_size));
    fallback_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(fallback_, tooltip_text_.c_str());
    gtk_status_icon_set_name(fallback_, spec_.id.c_str());
    gtk_status_icon_set_title(fallback_, spec_.tooltip.c_str());
    g_signal_connect(fallback_, "size-changed", G_CALLBACK(+[](GtkStatusIcon* icon, gint size, gpointer data) -> gboolean {
                       // The tray's size in device pixels: a 2x screen gets the sharp pixmap.
                       auto* self = static_cast<StatusNotifier*>(data);
                       GdkDisplay* display = gdk_screen_get_display(gtk_status_icon_get_screen(icon));
                       GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
                       if (!monitor) monitor = gdk_display_get_monitor(display, 0);
                       const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
                       // A size of 22 on a monitor with scale 2 asks for a pixmap 44 wide.
                       GdkPixbuf* sized = to_pixbuf(pixmap_for(offered_pixmaps(self->spec_), size * scale));
                       gtk_status_icon_set_from_pixbuf(icon, sized);
                       g_object_unref(sized);
                       // TRUE says the icon has been fitted to the size; otherwise GTK would scale
                       // it itself.
                       return TRUE;
                     }),
                     this);
    // One handler serves press and release, so the app gets both halves of a click here, unlike
    // over the bus.
    auto on_button = +[](GtkStatusIcon* icon, GdkEventButton* event, gpointer data) -> gboolean {
      auto* self = static_cast<StatusNotifier*>(data);
      // Only the plain press opens the menu: the release, and the extra events GTK adds for double
      // and triple clicks, do not open it again.
      if (event->button == 3 && event->type == GDK_BUTTON_PRESS) self->pop_menu(reinterpret_cast<GdkEvent*>(event), 0, 0);
      if (!self->spec_.on_event) return TRUE;
      TrayEvent tray{};
      tray.kind = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS ? TrayEventKind::double_click
                                                                                       : TrayEventKind::click;
      // Buttons other than 1 and 2 count as right.
      tray.button = event->button == 1 ? MouseButton::left : event->button == 2 ? MouseButton::middle : MouseButton::right;
      tray.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::up : ButtonState::down;
      GdkRectangle area{};
      GdkScreen* screen = nullptr;
      const int scale = scale_at(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
      // When the tray does not tell where the icon is, the rectangle shrinks to the pointer's
      // position with no size. At scale 2, an icon area 24 wide is passed on as 48.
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
  // Done before the object is exported, so the first host to read IconName gets the final answer.
  resolve_icon_name();
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_) {
    // No session bus, so no item host either: the legacy tray is all there is.
    g_clear_error(&error);
    // A missing bus is not an error for the caller: start() still succeeds, and the route reported
    // is xembed or none.
    update_fallback();
    return ok();
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  // The setter is null because each property in item_xml is read-only.
  static const GDBusInterfaceVTable vtable = {&StatusNotifier::on_method_call, &StatusNotifier::on_get_property,
                                              nullptr, {}};
  object_id_ = g_dbus_connection_register_object(bus_, item_path, g_dbus_node_info_lookup_interface(node, item_interface),
                                                 &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!object_id_) {
    // The message is copied into the string before the error that owns it is freed.
    std::string message = std::string("could not export the status item: ") + error->message;
    g_error_free(error);
    return fail(message);
  }
  // Has to come before the watcher hears of the item, or a host could read Menu while it still
  // answers no_menu_path.
  export_menu();
  // Process 4321 owns "org.kde.StatusNotifierItem-4321-1". The process id keeps two running copies
  // apart, but the closing 1 is fixed, so two items in one process would claim the same name.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  // Subscribed before the watch starts, so a host that comes or goes while the first answers are
  // under way is not missed.
  host_signal_id_ = g_dbus_connection_signal_subscribe(bus_, watcher_name, watcher_name, nullptr, watcher_path,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &StatusNotifier::on_watcher_signal, this, nullptr);
  // Kept last: the appeared callback registers the item under bus_name_, after which a host may
  // read its properties and menu, so all of that must be in place.
  watch_id_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &StatusNotifier::on_watcher_appeared,
                                             &StatusNotifier::on_watcher_vanished, this, nullptr);
  return ok();
}

}  // namespace vantly::platform::gtk
