#pragma once
#include "platform/gtk/layer.h"
// Test builds only: a session-bus object through which the app test runs a
// script in a page and reads its JSON result, the way a driver would.
#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace vantly::platform::gtk {

using ViewLookup = std::function<WebKitWebView*(std::string_view label)>;

// Exports `Evaluate(label, body) -> json` at /Automation under the bus name
// "<app_id>.Automation"; `body` is an async function body ("return ...").
// Returns the bus-name owner id (0 without a session bus).
unsigned export_automation_probe(const std::string& app_id, ViewLookup lookup);

}  // namespace vantly::platform::gtk
