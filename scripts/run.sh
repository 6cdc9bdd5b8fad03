#!/usr/bin/env bash
# Installs what is missing, builds and starts TavloPOS. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
build_dir="${TAVLO_BUILD_DIR:-build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/bin/tavlopos" "$@"
fi
exec "$build_dir/bin/tavlopos" "$@"
