/*
 * Lets one process per session own a well-known bus name, and lets a later start reach the owner.
 * claim() comes first, as it opens the connection the other bus calls need; without it they fail
 * or do nothing. A start that gets false can call ask_running_to_show(), which arrives in the
 * owner's on_method_call(), or wait_for_release() and then claim() again. A request that comes
 * before on_show_request() has set a callback is kept as a flag and answered then.
 */
#include "platform/gtk/app_instance.h"

#include <algorithm>

namespace vantly::platform::gtk {

namespace {

constexpr const char* application_interface = "org.freedesktop.Application";
constexpr const char* instance_xml = R"XML(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg name="platform_data" type="a{sv}" direction="in"/></method>
  </interface>
</node>)XML";
// A first instance still starting answers once its event loop runs.
constexpr int answer_timeout_ms = 10000;
constexpr int release_wait_ms = 2000;
constexpr int release_poll_ms = 100;

// DBus RequestName flags and replies.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
// A reply code, so sharing the value 4 with the request flag do_not_queue is no clash.
constexpr guint32 already_owner = 4;

// D-Bus object paths allow no dots or hyphens inside their elements: "org.my-app" becomes
// "/org/my_app".
std::string object_path_for(const std::string& app_id) {
  std::string path = "/" + app_id;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

}  // namespace

// path_ is built from name_, which must therefore stay declared before it.
AppInstance::AppInstance(std::string app_id) : name_(std::move(app_id)), path_(object_path_for(name_)) {}

AppInstance::~AppInstance() {
  // The name goes before the object, so no caller finds the name without it. The object must go
  // too, since its registration holds a pointer to this instance.
  release();
  if (bus_ && object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (bus_) g_object_unref(bus_);
}

void AppInstance::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                 GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<AppInstance*>(data);
  // Answered before the callback runs, so the calling process does not wait for the window to be
  // shown.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!g_str_equal(method, "Activate")) return;
  // Several requests that come before the callback is set merge into a single show.
  if (self->show_) self->show_();
  else self->show_asked_ = true;
}

// May be called again, for example after wait_for_release(): the connection and the exported
// object are kept, and only the name is requested anew.
Result<bool> AppInstance::claim() {
  GError* error = nullptr;
  if (!bus_) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      std::string text = error ? error->message : "no session bus";
      g_clear_error(&error);
      return fail(text);
    }
  }
  if (!object_id_) {
    // Exported before the name is taken, so no caller ever finds the name without it.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(instance_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&AppInstance::on_method_call, nullptr, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(
        bus_, path_.c_str(), g_dbus_node_info_lookup_interface(node, application_interface), &vtable, this, nullptr,
        &error);
    // The registration took its own reference to the interface description, so the parsed tree can
    // go.
    g_dbus_node_info_unref(node);
    if (!object_id_) {
      std::string text = error ? error->message : "cannot export the app object";
      g_clear_error(&error);
      return fail(text);
    }
  }
  GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name_.c_str(), do_not_queue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::string text = error ? error->message : "the bus refused the name";
    g_clear_error(&error);
    return fail(text);
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // A holder that claims again gets already_owner, which counts as success. The other replies mean
  // that the name belongs to another process.
  holder_ = answer == primary_owner || answer == already_owner;
  return holder_;
}

Status AppInstance::ask_running_to_show() {
  if (!bus_) return fail("no session bus");
  GVariantBuilder platform_data;
  // Left empty, since on_method_call() does not read the platform data.
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  // NO_AUTO_START keeps the bus from launching a program when the holder has just gone; the call
  // then fails instead.
  GVariant* reply = g_dbus_connection_call_sync(bus_, name_.c_str(), path_.c_str(), application_interface, "Activate",
                                                g_variant_new("(a{sv})", &platform_data), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, answer_timeout_ms, nullptr, &error);
  if (!reply) {
    std::string text = error ? error->message : "no answer";
    g_clear_error(&error);
    return fail(text);
  }
  g_variant_unref(reply);
  return ok();
}

void AppInstance::wait_for_release() {
  if (!bus_) return;
  // At most 2000 / 100 = 20 checks, each followed by a pause that blocks this thread. Running out
  // of time is not reported; the next claim() tells whether the name is free.
  for (int waited = 0; waited < release_wait_ms; waited += release_poll_ms) {
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Stays FALSE when the query itself fails, which ends the wait.
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) return;
    g_usleep(release_poll_ms * 1000);
  }
}

void AppInstance::on_show_request(std::function<void()> show) {
  show_ = std::move(show);
  if (show_asked_ && show_) {
    // Cleared before the callback, so the early request is answered only once.
    show_asked_ = false;
    show_();
  }
}

void AppInstance::release() {
  if (!holder_ || !bus_) return;
  // Cleared first, so the destructor's release() does nothing after an explicit one. The call
  // below waits for the bus's reply before a successor can be started.
  holder_ = false;
  GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name_.c_str()),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace vantly::platform::gtk
