#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and is missing.
# With --demo, only what building tscache itself needs (scripts/demo.sh): no test tools,
# no Node.js and no glTF validator.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev libtinygltf-dev
  python3-dev pybind11-dev python3-numpy python3-pytest   # the Python module and its tests
  libegl-dev libopengl-dev libgl-dev libgl1-mesa-dri libstb-dev   # tscache render: offscreen OpenGL, PNG
  libimgui-dev libglfw3-dev                                       # tscache-studio: Dear ImGui over GLFW
)
demo_only=false
[ "${1:-}" = "--demo" ] && demo_only=true
if ! $demo_only; then
  packages+=(
    clang libclang-rt-14-dev        # sanitizer and fuzzer runtimes
    libgtest-dev libgmock-dev libbenchmark-dev
    strace                          # the durability test watches the syncs and renames
    blender                         # plays an exported point cache in its Mesh Cache modifier
    xvfb xauth                      # the studio's scripted runs open their window on Xvfb
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js runs the glTF validator in the explode tests. A node that came with its own npm
# (not from Debian) counts as well, so look for the commands rather than the packages.
if ! $demo_only; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Khronos glTF validator, into the build folder (not the system), only when missing:
# nothing is downloaded at build or test time.
$demo_only && exit 0
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/build/node/node_modules/gltf-validator/package.json" ]; then
  echo "Installing: gltf-validator (npm)"
  npm install --prefix "$root/build/node" --no-audit --no-fund --silent gltf-validator
fi
