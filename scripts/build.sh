#!/usr/bin/env bash
# Configures and builds one build folder: build.sh FOLDER [cmake options...]
# Warnings are errors in every build our scripts make (TS_WERROR); a later option wins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$root" -B "$dir" -G Ninja -DTS_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
