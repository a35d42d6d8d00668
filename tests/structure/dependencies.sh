#!/usr/bin/env bash
# Dependencies run one way (ARCHITECTURE.md): a folder includes only itself and the folders
# below it, and its library links only theirs. Core folders above host/ include no
# third-party header. Usage: dependencies.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: dependencies.sh SOURCE_ROOT}

# Each folder and the folders it may use; rollouts/ is checked once it exists.
# resources/ (the string table) sits right above host/: every folder above may show its texts.
declare -A below=(
  [host]=""
  [resources]="host"
  [cachefile]="host resources"
  [groups]="host resources"
  [playback]="host resources cachefile groups"
  [ui]="host resources cachefile"
  [recording]="host resources cachefile groups playback ui"
  [explode]="host resources cachefile groups playback ui"
  [plugin]="host resources cachefile groups playback ui recording explode"
  [script]="host resources cachefile groups playback ui recording explode plugin"
  [rollouts]="host resources cachefile groups playback ui recording explode plugin"
)

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

allowed() { # folder used
  [ "$1" = "$2" ] && return 0
  for f in ${below[$1]}; do [ "$f" = "$2" ] && return 0; done
  return 1
}

for folder in "${!below[@]}"; do
  dir="$root/$folder"
  [ -d "$dir" ] || continue
  while IFS= read -r file; do
    rel=${file#"$root/"}
    while IFS= read -r line; do
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]]; then
        used=${BASH_REMATCH[1]}
        allowed "$folder" "$used" || fail "$rel: includes $used/, which $folder/ must not know: $line"
      elif [[ $folder != host && $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        header=${BASH_REMATCH[1]}
        [[ $header =~ ^[a-z_]+$ ]] || fail "$rel: core code uses the standard library and host/ only: $line"
      fi
    done < "$file"
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \))

  # The folder's libraries link only the libraries of the folders below it.
  cmake="$dir/CMakeLists.txt"
  [ -f "$cmake" ] || continue
  for lib in $(grep -o 'ts_[a-z_]*' "$cmake" | sort -u); do
    owner=${lib#ts_}
    [ -n "${below[$owner]+x}" ] || continue # a library of this folder, or none we order
    allowed "$folder" "$owner" || fail "${cmake#"$root/"}: links $lib, which $folder/ must not know"
  done
done

# Inside a folder: the scene is owned by the core interface and does not call it back; the
# element data is written for the writer and does not know it.
inner=(
  "host/scene:host/interface.h"
  "cachefile/element_data.h:cachefile/writer.h"
  "cachefile/element_data.cpp:cachefile/writer.h"
)
for rule in "${inner[@]}"; do
  path=${rule%%:*} header=${rule#*:}
  [ -e "$root/$path" ] || continue
  while IFS= read -r hit; do
    fail "${hit#"$root/"}: must not include $header"
  done < <(grep -rlE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$header\"" "$root/$path")
done

if ((failures)); then
  echo "$failures dependency violation(s)"
  exit 1
fi
echo "dependencies run one way"
