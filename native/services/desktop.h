#pragma once
// The desktop conventions a service follows for per-user files, login items,
// the system's name and update bundles. Services take one as a value; the
// composition root says which one this executable runs on, so both sets of
// conventions build everywhere and tests can ask for either.
namespace vantly {

enum class Desktop {
  // XDG base directories and autostart entries; os-release names the system.
  xdg,
  // ~/Library folders and launch agents; sw_vers names the system.
  macos,
};

}  // namespace vantly
