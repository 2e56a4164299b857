/*
 * Builds the JavaScript that gives a page its bridge, with the window's label and the permitted
 * origin written in as JSON literals. In the page, invoke turns a command into a JSON string,
 * posts it to the native message handler and settles with the parsed reply; receive starts as an
 * empty function.
 */
#pragma once
#include "platform/gtk/layer.h"
// The page side of the bridge, installed at document start in every page the
// app serves: `window.__vantly` with the window's label, `invoke` and `receive`.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantly::platform::gtk {

// The script below spells this name out itself, so the two must change together.
inline constexpr std::string_view bridge_handler_name = "vantly";

inline std::string page_bridge_script(std::string_view label, std::string_view app_origin) {
  // dump() adds the quotes and escapes, so a label with a quote in it cannot end the JavaScript
  // literal early.
  const nlohmann::json label_json = std::string(label);
  const nlohmann::json origin_json = std::string(app_origin);
  return R"JS((() => {
  if (window.__vantly || location.origin !== )JS" +
         origin_json.dump() + R"JS() return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantly;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const bridge = {
    label: )JS" +
         label_json.dump() + R"JS(,
    invoke(cmd, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? null : args });
      } catch (error) {
        return Promise.reject(String(error));
      }
      return post(message).then(
        (reply) => JSON.parse(reply),
        (error) => Promise.reject(typeof error === "string" ? error : (error && error.message) || String(error)));
    },
    receive() {},
  };
  Object.defineProperty(window, "__vantly", { value: bridge, writable: false, configurable: false });
})();)JS";
}

}  // namespace vantly::platform::gtk
