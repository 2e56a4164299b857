#include "shell/run.h"

#include <cstdio>

#include "shell/context.h"

namespace vantly {

// Placeholder until the desktop host lands: builds the context and reports it.
int run() {
  auto context = build_context();
  if (!context) {
    std::fprintf(stderr, "failed to build the application context: %s\n", context.error().c_str());
    return 101;
  }
  std::printf("%s %s: %zu assets\n", context->config.product_name.c_str(), context->config.version.c_str(),
              context->assets.size());
  return 0;
}

}  // namespace vantly
