#pragma once
#include "platform/gtk/layer.h"
// Test builds only: a session-bus object through which the app test runs a
// script in a page and reads its JSON result, the way a driver would.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace vantly::platform::gtk {

struct ProbedWindows {
  std::function<WebKitWebView*(std::string_view label)> view;
  // When the window's page first finished loading, in microseconds on the
  // monotonic clock; nullopt for no such window or a page still loading.
  std::function<std::optional<std::int64_t>(std::string_view label)> loaded_at;
};

// Exports at /Automation, under the bus name "<app_id>.Automation":
//   Evaluate(label, body) -> json   `body` is an async function body ("return ...");
//   LoadedAt(label) -> x            0 while the page has not loaded.
// Returns the bus-name owner id (0 without a session bus).
unsigned export_automation_probe(const std::string& app_id, ProbedWindows windows);

}  // namespace vantly::platform::gtk
