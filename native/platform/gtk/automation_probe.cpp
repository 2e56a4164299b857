/*
 * Exports a bus object that runs scripts in the app's pages and tells when a page loaded.
 * on_call() answers LoadedAt at once; for Evaluate it starts the script and hands the open
 * invocation to on_evaluated(), which replies when the script is done. Windows are looked up
 * through the callbacks in Probe at each call, so no view is kept here.
 */
#include "platform/gtk/automation_probe.h"

namespace vantly::platform::gtk {

namespace {

constexpr const char* probe_xml = R"XML(<node>
  <interface name="app.vantly.Automation">
    <method name="Evaluate">
      <arg name="label" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="result" type="s" direction="out"/>
    </method>
    <method name="LoadedAt">
      <arg name="label" type="s" direction="in"/>
      <arg name="microseconds" type="x" direction="out"/>
    </method>
  </interface>
</node>)XML";

struct Probe {
  ProbedWindows windows;
};

// Exactly one reply is sent on either path, and sending it also gives up the invocation, which
// must not be touched afterwards.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", error->message);
    g_error_free(error);
    return;
  }
  // A body without a return statement yields undefined, which has no JSON form; the caller then
  // reads "null".
  char* json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", json ? json : "null"));
  g_free(json);
  g_object_unref(value);
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  const char* label = nullptr;
  if (std::string_view(method) == "LoadedAt") {
    // "&s" borrows the text from parameters, so the label is not freed here.
    g_variant_get(parameters, "(&s)", &label);
    const auto loaded = probe->windows.loaded_at(label);
    // "x" reads a 64-bit variadic argument, hence the explicit gint64.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(x)", static_cast<gint64>(loaded.value_or(0))));
    return;
  }
  const char* body = nullptr;
  g_variant_get(parameters, "(&s&s)", &label, &body);
  WebKitWebView* view = probe->windows.view(label);
  if (!view) {
    g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no window %s", label);
    return;
  }
  // Returns at once, so a script that awaits something does not hold up the main loop.
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, on_evaluated,
                                                 invocation);
}

}  // namespace

unsigned export_automation_probe(const std::string& app_id, ProbedWindows windows) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 0;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(probe_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // Lives as long as the process: the probe is never taken down.
  auto* probe = new Probe{std::move(windows)};
  // Exported before the name is requested, so a client that waits for the name finds the object
  // there.
  g_dbus_connection_register_object(bus, "/Automation", node->interfaces[0], &vtable, probe, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  const std::string name = app_id + ".Automation";
  // The name is acquired asynchronously: a nonzero id does not yet mean that it is owned.
  return g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace vantly::platform::gtk
