#!/usr/bin/env bash
# The main job: installs what is missing for tscache alone (the test tools come with
# scripts/test.sh), builds tscache, and runs its built-in demo: a
# wall of bricks blown apart and a waving cloth are recorded into a cache with
# deformation, played back, exported as a few OBJ frames, and the cache is described.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --demo
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTS_BUILD_TESTS=OFF -DTS_BUILD_BENCH=OFF
"$root/build/release/apps/tscache" demo --out "$root/build/demo"
