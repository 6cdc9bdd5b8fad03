#!/usr/bin/env bash
# Configures and builds into build/ (or $TAVLO_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TAVLO_BUILD_DIR:-build}"
generator=()
command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
# Qt's moc step keeps a list of its files from the last configure; when files were added or removed
# (after a pull or merge) that list can miss new classes, so it is rebuilt from scratch then.
listing="$( (git ls-files -- app platform host tests 2>/dev/null || find app platform host tests -type f) | sort | cksum)"
if [ -d "$build_dir" ] && [ "$(cat "$build_dir/.source-listing" 2>/dev/null)" != "$listing" ]; then
  find "$build_dir" -maxdepth 4 -type d -name '*_autogen' -prune -exec rm -rf {} +
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE="${TAVLO_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir" --parallel "${TAVLO_JOBS:-$(nproc)}"
printf '%s\n' "$listing" > "$build_dir/.source-listing"
