#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, the tests run in an
# AddressSanitizer and UndefinedBehaviorSanitizer build instead; with --thread-sanitize, in a
# ThreadSanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build/sanitize"
  CC=clang CXX=clang++ "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DTS_SANITIZE=ON -DTS_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--thread-sanitize" ]; then
  dir="$root/build/tsan"
  "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DTS_THREAD_SANITIZE=ON -DTS_BUILD_BENCH=OFF
  # Mesa renders on one thread here: its own threads are not instrumented (scripts/tsan.supp).
  export TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan.supp" LP_NUM_THREADS=0
else
  dir="$root/build/test"
  "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)"
