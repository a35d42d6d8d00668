#!/usr/bin/env bash
# Fuzzes the cache reader for a bounded time (seconds, default 60) from a seed corpus of
# fixture files. Exits non-zero when libFuzzer finds a crash, leak or undefined behaviour.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$root/scripts/install-deps.sh"
dir="$root/build/fuzz"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTS_BUILD_FUZZ=ON -DTS_BUILD_TESTS=OFF -DTS_BUILD_BENCH=OFF
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/fuzz/make_seed_corpus" "$work/seeds"
mkdir -p "$work/corpus" "$dir/artifacts"
TMPDIR="$work" "$dir/fuzz/reader_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$dir/artifacts/" "$work/corpus" "$work/seeds" 2>&1 | tail -n 40
