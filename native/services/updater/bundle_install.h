#pragma once
// Replacing the installed app with a downloaded, verified archive: safe
// extraction into a fresh folder, then a swap that never loses the running
// bundle.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "services/updater/update_platform.h"

namespace vantly::updater {

inline constexpr std::string_view kNoBundlePath = "Failed to determine updater package extract path.";
inline constexpr std::string_view kAdminMoveFailed = "Failed to move the new app into place";
inline constexpr std::string_view kNeedsAdminLog = "app installation needs admin privileges";
inline constexpr std::string_view kNotInstalledFromBundle =
    "Vantly was not installed from its bundle; install the new version with scripts/install";

// The file in an install folder that says the folder is the app's own
// bundle, written by scripts/install and `make package`. An update replaces
// and removes the whole folder, so a folder without it (a build tree, a shared
// bin folder) is never replaced.
inline constexpr std::string_view kBundleMarkerFile = ".vantly-bundle";

// The marker file's text: "product=<name>" and "identifier=<id>" lines.
std::string bundle_marker_text(const BundleMarker& marker);

// Whether `bundle` holds a marker file (a regular file, not a link) naming
// this product and identifier.
bool carries_bundle_marker(const std::filesystem::path& bundle, const BundleMarker& marker);

// Whether an update may replace the app whose executable is `executable`:
// on Linux only a marked install folder; fails with kNotInstalledFromBundle.
Status check_installable(const std::filesystem::path& executable, BundleLayout layout, const BundleMarker& marker);

struct InstallLimits {
  std::uint64_t max_entries = 20000;
  std::uint64_t max_unpacked_bytes = 1024ull * 1024 * 1024;
};

// The points an install passes, in order; `InstallHooks::after_step` is
// called at each.
enum class InstallStep {
  unpacked,         // the new bundle is complete in its temporary folder
  old_moved_aside,  // only where the swap takes two moves: the old bundle is away
  swapped,          // the new bundle is in place, the old one in a temporary folder
};

// Seams for what the install does to the system, so that tests can make a
// step fail and so that macOS can plug in its administrator prompt.
struct InstallHooks {
  std::function<int(const char* from, const char* to)> rename;  // default ::rename
  // Swaps two paths in one step (default: renameat2 with RENAME_EXCHANGE on
  // Linux). Fails with EINVAL, ENOSYS or EOPNOTSUPP where the file system
  // cannot; the install then moves the old bundle aside and the new one in.
  std::function<int(const char* a, const char* b)> exchange;
  // Tests stop an install part-way here, as a kill would.
  std::function<void(InstallStep)> after_step;
  // macOS: replaces `bundle` with `new_bundle` with administrator rights;
  // unset elsewhere, where an unwritable install folder is an error.
  std::function<Status(const std::filesystem::path& bundle, const std::filesystem::path& new_bundle)> run_as_admin;
  // macOS: `touch` on the bundle so that the system notices the new one.
  std::function<void(const std::filesystem::path& bundle)> touch;
};

// The bundle that holds `executable`: its folder on Linux; on macOS the
// folder two levels above "Contents/MacOS".
Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable, BundleLayout layout);

// Unpacks the gzip tar `archive` into the empty folder `into`, dropping each
// entry's first path component. Refuses the whole archive when an entry is
// absolute, has "..", is a hard link, device or FIFO, is a symlink that leaves
// the folder, does not share the first component, or passes a limit.
Status extract_bundle(std::string_view archive, const std::filesystem::path& into, const InstallLimits& limits);

// Installs `archive` over the app whose executable is `executable`; on Linux
// only into a folder carrying `marker`, which the new bundle carries too.
Status install_bundle(std::string_view archive, const std::filesystem::path& executable, BundleLayout layout,
                      const BundleMarker& marker, const InstallLimits& limits = {}, const InstallHooks& hooks = {});

// Finishes what an install stopped part-way (a killed process, a power cut)
// left beside the bundle: when no bundle is in place it puts back the one
// moved aside, then removes the install's temporary folders. Runs before each
// install and at start-up; does nothing while another process installs, nor
// for a macOS app (whose installs work in the shared temporary folder), nor
// beside a folder without `marker`. Says what it restored, if anything.
Result<std::optional<std::string>> recover_interrupted_install(const std::filesystem::path& executable,
                                                              BundleLayout layout, const BundleMarker& marker);

// The AppleScript that replaces the bundle with administrator rights.
std::string admin_install_script(const std::filesystem::path& bundle, const std::filesystem::path& new_bundle);

}  // namespace vantly::updater
