#pragma once
// The version this executable reports and offers to the update endpoint.
#include <string_view>

namespace vantly {

// In a translation unit of its own, so that a second executable can link the
// same objects with another version (the update test's newer build).
std::string_view app_version();

}  // namespace vantly
