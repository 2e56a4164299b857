#!/usr/bin/env bash
# scripts/install, scripts/package and scripts/uninstall in a temporary home,
# with bundles signed by a throwaway key: a good bundle installs and upgrades
# and its folder is marked as the app's bundle, a bundle signed by another key
# is refused, make package marks its bundle too, uninstall leaves nothing behind.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

minisign -G -W -p "$work/good.pub" -s "$work/good.key" >/dev/null 2>&1
minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null 2>&1
node -e '
  const fs = require("fs");
  const c = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  c.updater.pubkey = fs.readFileSync(process.argv[2]).toString("base64");
  fs.writeFileSync(process.argv[3], JSON.stringify(c));' \
  "$root/config/vantly.json" "$work/good.pub" "$work/config.json"

make_bundle() { # <version> <key> <out>
  local stage="$work/stage-$1/vantly"
  mkdir -p "$stage"
  printf '#!/bin/sh\necho vantly %s\n' "$1" > "$stage/vantly"
  chmod +x "$stage/vantly"
  cp "$root/assets/public/icon.png" "$stage/vantly.png"
  mkdir -p "$stage/icons"
  cp "$root"/assets/icons/*.svg "$stage/icons/"
  "$root/tools/release/make-update" "$stage" "$1" "$2" "$3"
}

home="$work/home"
mkdir -p "$home"
run() { HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_STATE_HOME= VANTLY_CONFIG="$work/config.json" "$@"; }

v1=$(make_bundle 1.0.0 "$work/good.key" "$work/out1")
check "a signed bundle installs" 'run "$root/scripts/install" "$v1" >/dev/null'
check "the installed executable runs" '[[ $("$home/.local/opt/vantly/vantly") == "vantly 1.0.0" ]]'
check "a desktop entry points at it" 'grep -q "Exec=\"$home/.local/opt/vantly/vantly\"" "$home/.local/share/applications/vantly.desktop"'
check "the icon is installed" '[[ -f $home/.local/share/icons/hicolor/128x128/apps/vantly.png ]]'
scalable="$home/.local/share/icons/hicolor/scalable/apps"
check "the scalable and tray icons are installed" '[[ -f $scalable/vantly.svg && -f $scalable/vantly-symbolic.svg && -f $scalable/vantly-tray-light.svg && -f $scalable/vantly-tray-dark.svg ]]'
marker=$'product=Vantly\nidentifier=com.pellam.vantly'
check "the install folder is marked as the app's bundle" '[[ $(cat "$home/.local/opt/vantly/.vantly-bundle") == "$marker" ]]'

v2=$(make_bundle 1.1.0 "$work/good.key" "$work/out2")
check "a newer bundle upgrades in place" 'run "$root/scripts/install" "$v2" >/dev/null && [[ $("$home/.local/opt/vantly/vantly") == "vantly 1.1.0" ]]'

bad=$(make_bundle 9.9.9 "$work/other.key" "$work/out3")
check "a bundle signed by another key is refused" '! run "$root/scripts/install" "$bad" 2>/dev/null'
check "and the installed version is untouched" '[[ $("$home/.local/opt/vantly/vantly") == "vantly 1.1.0" ]]'

# make package, from a build folder whose executable is a small real program.
mkdir -p "$work/build"
cp /bin/true "$work/build/vantly"
packaged=$(BUILD_DIR="$work/build" VANTLY_SIGNING_KEY="$work/good.key" VANTLY_CONFIG="$work/config.json" \
  "$root/scripts/package" 2>&1 | sed -n 's/^package: //p')
check "make package makes a signed bundle" '[[ -f $packaged && -f $packaged.minisig ]]'
check "whose folder carries the marker" '[[ $(tar -xzOf "$packaged" vantly/.vantly-bundle) == "$marker" ]]'
check "and it installs" 'run "$root/scripts/install" "$packaged" >/dev/null && [[ $(cat "$home/.local/opt/vantly/.vantly-bundle") == "$marker" ]]'

check "uninstall succeeds" 'run "$root/scripts/uninstall" >/dev/null'
check "and leaves nothing behind" '[[ ! -e $home/.local/opt/vantly && ! -e $home/.local/share/applications/vantly.desktop && ! -e $home/.local/share/icons/hicolor/128x128/apps/vantly.png ]]'
check "nor any scalable icon" '[[ -z $(ls -A "$scalable" 2>/dev/null) ]]'

echo "install: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
