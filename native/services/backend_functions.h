#pragma once
// The local backend's functions by name, as the hosted backend offers
// them: JSON arguments in, JSON results out, every argument validated.
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/result.h"
#include "services/backend_store.h"

namespace vantly {

enum class BackendFunctionKind { query, mutation };

// Runs the named function. Unknown names, a query called as a mutation (or
// the reverse) and bad arguments fail with a message saying which.
Result<nlohmann::json> run_backend_function(BackendStore& store, BackendFunctionKind kind, std::string_view name,
                                            const nlohmann::json& args);

}  // namespace vantly
