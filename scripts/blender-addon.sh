#!/usr/bin/env bash
# Installs what the Blender add-on needs and is missing (blender, python3-numpy and the
# module's build tools), builds the tesselcache module for /usr/bin/python3 (the Python
# Debian's Blender runs), and installs the module and the add-on where that Blender finds
# them: the module into /usr/bin/python3's site packages, the add-on into the user's
# Blender add-ons folder (or --addons DIR). Then enable "Tessel Cache" in the preferences,
# or run blender with --addons tesselcache_blender.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
addons=""
[ "${1:-}" = "--addons" ] && addons="$2"

packages=(g++ cmake ninja-build pkg-config libcli11-dev nlohmann-json3-dev libtinygltf-dev
          python3-dev pybind11-dev python3-numpy blender)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="$root/build/release"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=/usr/bin/python3
cmake --install "$build" >/dev/null

if [ -z "$addons" ]; then
  version=$(blender -b --factory-startup --python-expr \
    "import bpy; print('VERSION', '%d.%d' % bpy.app.version[:2])" 2>/dev/null | sed -n 's/^VERSION //p')
  addons="${XDG_CONFIG_HOME:-$HOME/.config}/blender/$version/scripts/addons"
fi
mkdir -p "$addons"
# Copied through a temporary folder beside the target and renamed into place whole.
tmp=$(mktemp -d "$addons/.tesselcache_blender.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp -r "$root/blender/tesselcache_blender/." "$tmp/"
find "$tmp" -name __pycache__ -prune -exec rm -rf {} +
rm -rf "$addons/tesselcache_blender.old"
[ -d "$addons/tesselcache_blender" ] && mv "$addons/tesselcache_blender" "$addons/tesselcache_blender.old"
mv "$tmp" "$addons/tesselcache_blender"
rm -rf "$addons/tesselcache_blender.old"
trap - EXIT
echo "Installed the add-on into $addons/tesselcache_blender"
/usr/bin/python3 -c "import tesselcache; print('tesselcache module at', tesselcache.__file__)"
