#include "platform/gtk/webdriver_session.h"

#include <cstdio>

namespace vantly::platform::gtk {

namespace {

void set_application_info(WebKitAutomationSession* session, const WebDriverIdentity& identity) {
  unsigned long long major = 0, minor = 0, micro = 0;
  std::sscanf(identity.version.c_str(), "%llu.%llu.%llu", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
}

}  // namespace

void accept_webdriver_sessions(WebKitWebContext* context, WebDriverIdentity identity) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The identity lives as long as the context that calls back with it.
  auto* kept = new WebDriverIdentity(std::move(identity));
  g_signal_connect_data(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* identity = static_cast<WebDriverIdentity*>(data);
        set_application_info(session, *identity);
        // The app has a fixed set of windows and opens no new ones on request:
        // the session's first browsing context is the app's first window; the
        // others appear as they open, since every view is automation-controlled.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                           return static_cast<WebDriverIdentity*>(data)->first_view();
                         }),
                         identity);
      }),
      kept, [](gpointer data, GClosure*) { delete static_cast<WebDriverIdentity*>(data); }, GConnectFlags(0));
}

void close_window_when_driver_asks(WebKitWebView* view, GtkWidget* window) {
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window);
}

}  // namespace vantly::platform::gtk
