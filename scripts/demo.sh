#!/usr/bin/env bash
# The main job: installs what is missing, builds tscache and shows it on the example cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTS_BUILD_TESTS=OFF -DTS_BUILD_BENCH=OFF
tscache="$root/build/release/apps/tscache"
example="$root/examples/debris.tsc"
set -x
"$tscache" info "$example"
"$tscache" ls "$example" 'Brick_00?'
"$tscache" dump "$example" --sample 12
