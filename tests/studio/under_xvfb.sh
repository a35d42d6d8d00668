#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display. Exits 77 (CTest's skip) only when no X server
# can be started at all, saying why; any failure of the command itself fails.
set -uo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run is not installed (scripts/install-deps.sh installs xvfb and xauth)" >&2
  exit 77
fi
if ! xvfb-run -a -s "-screen 0 1280x720x24" true >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run cannot start an X server on this machine" >&2
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
