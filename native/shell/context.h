#pragma once
#include "shell/layer.h"
// Everything the shell serves pages from, assembled once at start-up and
// read-only afterwards.
#include <span>
#include <string>

#include "config/app_config.h"
#include "platform/result.h"
#include "shell/assets.h"

namespace vantly {

struct AppContext {
  AppConfig config;
  std::span<const AssetEntry> assets;
  std::string csp;
};

// Builds the context from what is compiled in; an error when the asset table
// has no page to serve.
Result<AppContext> build_context();

}  // namespace vantly
