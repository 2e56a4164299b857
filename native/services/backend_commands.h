#pragma once
// The local backend's commands as pages call them: `get_identity`,
// `backend_query` {name, args} and `backend_mutation` {name, args}.
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/result.h"
#include "services/local_backend.h"

namespace vantly {

// Runs `command` when it is one of the three and answers through `reply`;
// false (and `reply` untouched) for any other name.
bool dispatch_backend_command(LocalBackend& backend, std::string_view command, const nlohmann::json& args,
                              const std::function<void(Result<nlohmann::json>)>& reply);

}  // namespace vantly
