#pragma once
#include "platform/gtk/layer.h"
// Automation builds started with --automation: WebKitWebDriver drives the
// app's own windows through the automation sessions WebKit starts on its
// web context.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace vantly::platform::gtk {

struct WebDriverIdentity {
  std::string name;
  std::string version;  // "major.minor.micro"; a missing part reads as 0
  // The view a new session starts in: the app's first window. Null when none exists.
  std::function<WebKitWebView*()> first_view;
};

// Allows automation on the context and answers every session the driver
// starts on it with the app's name, version and first window.
void accept_webdriver_sessions(WebKitWebContext* context, WebDriverIdentity identity);

// A session closing the view's browsing context closes its window, as the
// window manager's close button would; pages themselves cannot close app windows.
void close_window_when_driver_asks(WebKitWebView* view, GtkWidget* window);

}  // namespace vantly::platform::gtk
