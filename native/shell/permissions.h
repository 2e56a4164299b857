#pragma once
#include "shell/layer.h"
// What a page may ask of the host's services: one capability, granted to the
// windows `main` and `preferences` when their page came from the embedded
// assets, with URL scopes for the HTTP client and the opener.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantly {

enum class Scope { none, https_url, opener_url, any_path };

struct ServiceCommand {
  std::string_view name;  // "plugin:<service>|<operation>"
  Scope scope;
};

struct PermissionRequest {
  std::string_view command;
  std::string_view window_label;
  bool from_embedded_assets = false;
  std::optional<std::string_view> target;  // URL or path, for scoped commands
};

// The admitted service commands (122 of them).
std::span<const ServiceCommand> service_commands();

// The windows the capability is granted to.
std::span<const std::string_view> permitted_windows();

// Admits the call, or refuses it with the text the page receives.
Status check_permission(const PermissionRequest& request);

// Lower-cased scheme of a URL ("HTTPS://x" -> "https"); empty when there is none.
std::string url_scheme(std::string_view url);

}  // namespace vantly
