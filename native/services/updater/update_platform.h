#pragma once
// What the updater says about the system it runs on: the endpoint's
// placeholder values, the manifest's platform keys, and how the installed
// app is laid out on disk.
#include <string>
#include <string_view>
#include <vector>

#include "services/desktop.h"

namespace vantly::updater {

enum class BundleLayout {
  install_folder,  // Linux: the folder that holds the executable is the bundle
  macos_app,       // macOS: <name>.app/Contents/MacOS/<executable>
};

// What marks an install folder as this app's bundle: the product and its
// identifier, named in a file inside it.
struct BundleMarker {
  std::string product;
  std::string identifier;
};

struct UpdatePlatform {
  std::string target;       // "linux", "darwin"
  std::string arch;         // "x86_64", "aarch64"
  std::string bundle_type;  // "folder", "app"
  BundleLayout layout = BundleLayout::install_folder;
};

// The platform of `desktop`, for the architecture this executable was built for.
UpdatePlatform update_platform(Desktop desktop);

// The macOS platform for the given architecture; its rules are tested here too.
UpdatePlatform macos_platform(std::string_view arch);

// The manifest's platform keys to try, in order: "<target>-<arch>-<bundle type>",
// then "<target>-<arch>".
std::vector<std::string> platform_keys(const UpdatePlatform& platform);

// Percent-encodes control characters, bytes outside ASCII and "+", so that a
// version with build metadata survives in a URL path.
std::string percent_encode_version(std::string_view version);

// Fills the placeholders of an endpoint template, the percent-encoded forms
// (as URL parsing leaves them in a path) first, then the literal ones.
std::string fill_endpoint(std::string_view endpoint, const UpdatePlatform& platform, std::string_view version);

}  // namespace vantly::updater
