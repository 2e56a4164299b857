#pragma once

namespace vantly {

// Assembles the app and runs its event loop; returns the exit status.
int run();

}  // namespace vantly
