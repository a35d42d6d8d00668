#!/usr/bin/env bash
# Fuzzes the cache reader, the glTF import and the scene loader, each for a bounded time
# (seconds, default 60), from the corpus kept in fuzz/corpus/ and seeds made fresh from the test fixtures, after
# running the inputs of past findings in fuzz/regressions/ (every time, never merged away).
#   fuzz.sh [--update-corpus] [SECONDS]
# The fuzzers work on a copy: the repository is left as it is unless --update-corpus is
# given, which merges the kept corpus and what this run found back into fuzz/corpus/,
# minimised to the inputs that reach code the seeds do not. Exits non-zero when libFuzzer
# finds a crash, leak, undefined behaviour, timeout or excess memory in either target; an
# input the fuzzing found is saved under build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update=0
seconds=60
for arg in "$@"; do
  case $arg in
    --update-corpus) update=1 ;;
    ''|*[!0-9]*) echo "usage: fuzz.sh [--update-corpus] [SECONDS]" >&2; exit 2 ;;
    *) seconds=$arg ;;
  esac
done

"$root/scripts/install-deps.sh"
dir="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTS_BUILD_FUZZ=ON -DTS_BUILD_TESTS=OFF -DTS_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target reader_fuzz gltf_fuzz scene_fuzz make_seed_corpus make_gltf_seeds make_scene_seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/artifacts"

# Inputs up to 64 KiB, well past the largest seed. A legitimate input that size needs a few
# megabytes; a single allocation past the malloc limit is a finding, not a slow input.
limits=(-max_len=65536 -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10)

# fuzz NAME SEED_COMMAND: runs fuzz/NAME_fuzz on fuzz/regressions/NAME, then fuzzes from a
# copy of fuzz/corpus/NAME and the seeds.
fuzz() {
  local name=$1 seeder=$2 kept="$root/fuzz/corpus/$1" w="$work/$1"
  mkdir -p "$w/corpus" "$w/tmp" "$w/regressions"
  "$seeder" "$w/seeds" || return 1
  if [ -d "$kept" ]; then cp -R "$kept/." "$w/corpus/" || return 1; fi
  if [ -d "$root/fuzz/regressions/$name" ]; then cp -R "$root/fuzz/regressions/$name/." "$w/regressions/" || return 1; fi
  echo "== $name: $(ls "$w/corpus" | wc -l) kept inputs, $(ls "$w/seeds" | wc -l) seeds," \
    "$(ls "$w/regressions" | wc -l) regressions, ${seconds}s"
  local status=0
  # Past findings run once each, apart: fuzzing from them would spend the time on inputs
  # that are slow by design.
  if [ -n "$(ls "$w/regressions")" ]; then
    TMPDIR="$w/tmp" "$dir/fuzz/${name}_fuzz" "${limits[@]}" -artifact_prefix="$dir/artifacts/$name-" \
      "$w/regressions/"* >"$w/log" 2>&1 || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    TMPDIR="$w/tmp" "$dir/fuzz/${name}_fuzz" "${limits[@]}" -max_total_time="$seconds" \
      -artifact_prefix="$dir/artifacts/$name-" "$w/corpus" "$w/seeds" >>"$w/log" 2>&1 || status=$?
  fi
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$w/log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$w/log"
    return "$status"
  fi
  if [ "$update" -eq 1 ]; then
    # The seeds go first into a fresh folder beside the kept one, so the merge keeps only
    # inputs that reach code the seeds do not (edge coverage alone, which keeps it small);
    # then the seeds leave and the folder is swapped in, so the kept corpus is whole at
    # every moment.
    local fresh
    mkdir -p "$root/fuzz/corpus"
    fresh=$(mktemp -d "$root/fuzz/corpus/.$name.new.XXXXXX")
    cp "$w/seeds/"* "$fresh/" || return 1
    TMPDIR="$w/tmp" "$dir/fuzz/${name}_fuzz" "${limits[@]}" -use_counters=0 -merge=1 \
      "$fresh" "$w/corpus" >"$w/merge.log" 2>&1 || { tail -n 20 "$w/merge.log"; rm -rf "$fresh"; return 1; }
    (cd "$w/seeds" && for f in *; do rm -f "$fresh/$f"; done)
    chmod 755 "$fresh"
    if [ -d "$kept" ]; then mv "$kept" "$w/old-corpus" || return 1; fi
    mv "$fresh" "$kept" || return 1
    echo "== $name: kept corpus now $(ls "$kept" | wc -l) inputs, $(cat "$kept"/* /dev/null | wc -c) bytes"
  fi
}

# Every target runs, whatever the others find.
status=0
fuzz reader "$dir/fuzz/make_seed_corpus" || status=1
fuzz gltf "$dir/fuzz/make_gltf_seeds" || status=1
fuzz scene "$dir/fuzz/make_scene_seeds" || status=1
exit "$status"
