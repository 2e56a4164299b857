#pragma once
#include "shell/layer.h"
#include <string>
#include <vector>

namespace vantly {

// Assembles the app and runs its event loop; returns the exit status. The
// arguments (without the program name) matter only to automation builds.
int run(const std::vector<std::string>& args);

}  // namespace vantly
