#!/usr/bin/env bash
# Runs the Linux launcher linked against the stand-in engine and plug-ins and checks that it makes
# the same engine calls, in the same order, as the Windows host (engine_calls.expected).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
launcher="${1:?usage: run_linux_launcher_test.sh LAUNCHER}"
. "$here/engine_calls.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/tavlo-launcher.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TAVLO_STANDIN_LOG="$work/calls.log"
failures=0
check() {
  if "${@:2}"; then
    echo "ok:   $1"
  else
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}

QT_QPA_PLATFORM=offscreen TAVLO_STANDIN_SCENARIO=close timeout 60 "$launcher" a "b c"
status=$?
check "closing the window ends with exit code 0" test "$status" -eq 0
check "the engine calls and plug-in registrations match the Windows host's" \
  diff <(engine_calls "$TAVLO_STANDIN_LOG") "$here/engine_calls.expected"
check "the window is hidden until the first frame" grep -qF 'frame-drawn top_visible=0' "$TAVLO_STANDIN_LOG"
check "  ... and shown by the next-frame callback" grep -qF 'frame-callback-returned top_visible=1' "$TAVLO_STANDIN_LOG"
check "the data paths use the platform's separator" \
  grep -qF 'assets_path="data/assets" icu_data_path="data/icudtl.dat" app_library_path="data/app.so"' "$TAVLO_STANDIN_LOG"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all Linux launcher checks passed"
