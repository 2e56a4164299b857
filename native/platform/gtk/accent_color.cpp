// The system accent colour on Linux: the desktop portal's appearance setting
// when the desktop publishes one, else the GTK theme's selection colour.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/gtk/accent_color.h"

namespace vantly::platform::gtk {
namespace {

using Rgb = std::array<double, 3>;

constexpr int kPortalTimeoutMs = 300;

std::optional<Rgb> rgb_from_variant(GVariant* value) {
  // Read() wraps the value in one more variant than ReadOne().
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!value) return std::nullopt;
  std::optional<Rgb> color;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("(ddd)"))) {
    Rgb rgb{};
    g_variant_get(value, "(ddd)", &rgb[0], &rgb[1], &rgb[2]);
    // Components outside 0..1 mean the user has chosen no accent colour.
    auto in_range = [](double c) { return c >= 0.0 && c <= 1.0; };
    if (in_range(rgb[0]) && in_range(rgb[1]) && in_range(rgb[2])) color = rgb;
  }
  g_variant_unref(value);
  return color;
}

std::optional<Rgb> portal_accent_color() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  std::optional<Rgb> color;
  for (const char* method : {"ReadOne", "Read"}) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        method, g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, nullptr);
    if (!reply) continue;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    color = rgb_from_variant(value);
    break;
  }
  g_object_unref(bus);
  return color;
}

std::optional<Rgb> theme_selection_color() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return std::nullopt;
  // One style context for the app's life: it follows theme changes, and the
  // theme's named colours do not depend on a widget. A probe window made and
  // destroyed for each page left about 2 KB behind in GTK every time.
  static GtkStyleContext* const theme = [screen] {
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_set_screen(context, screen);
    return context;
  }();
  GdkRGBA rgba{};
  if (!gtk_style_context_lookup_color(theme, "theme_selected_bg_color", &rgba)) return std::nullopt;
  return Rgb{rgba.red, rgba.green, rgba.blue};
}

}  // namespace

std::optional<std::array<double, 3>> read_accent_color() {
  if (auto color = portal_accent_color()) return color;
  return theme_selection_color();
}

}  // namespace vantly::platform::gtk
