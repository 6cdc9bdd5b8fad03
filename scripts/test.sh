#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${TAVLO_BUILD_DIR:-build}" --output-on-failure --timeout 300 -j "${TAVLO_TEST_JOBS:-4}"
