/*
 * Describes the platform in the terms the update endpoint and the manifest use. The architecture
 * is fixed when this code is compiled, while the desktop is chosen by the caller. The resulting
 * UpdatePlatform supplies both the manifest keys and the values that fill_endpoint puts into a URL
 * template.
 */
#include "services/updater/update_platform.h"

#include <cstdio>

namespace vantly::updater {
namespace {

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again and the loop ends.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

UpdatePlatform update_platform(Desktop desktop) {
  if (desktop == Desktop::macos) return macos_platform(build_arch());
  return UpdatePlatform{"linux", std::string(build_arch()), "folder", BundleLayout::install_folder};
}

UpdatePlatform macos_platform(std::string_view arch) {
  return UpdatePlatform{"darwin", std::string(arch), "app", BundleLayout::macos_app};
}

std::vector<std::string> platform_keys(const UpdatePlatform& platform) {
  std::string base = platform.target + "-" + platform.arch;
  return {base + "-" + platform.bundle_type, base};
}

std::string percent_encode_version(std::string_view version) {
  std::string out;
  // Read as unsigned, bytes from 0x80 up compare as large values and print as exactly two hex
  // digits; the buffer holds "%", those digits and the terminator. "1.2.3+build.5" becomes
  // "1.2.3%2Bbuild.5".
  for (unsigned char c : version) {
    if (c < 0x20 || c >= 0x7f || c == '+') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string fill_endpoint(std::string_view endpoint, const UpdatePlatform& platform, std::string_view version) {
  const std::string encoded_version = percent_encode_version(version);
  std::string url(endpoint);
  // Each entry is an opening and a closing marker split at the bar.
  for (const char* open_close : {"%7B%7B|%7D%7D", "{{|}}"}) {
    std::string_view pair(open_close);
    auto bar = pair.find('|');
    std::string open(pair.substr(0, bar)), close(pair.substr(bar + 1));
    replace_all(url, open + "current_version" + close, encoded_version);
    replace_all(url, open + "target" + close, platform.target);
    replace_all(url, open + "arch" + close, platform.arch);
    replace_all(url, open + "bundle_type" + close, platform.bundle_type);
  }
  return url;
}

}  // namespace vantly::updater
